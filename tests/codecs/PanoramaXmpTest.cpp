/*
 * Follows a panorama's metadata from the bytes of a JPEG to the answer whether the picture closes
 * a full circle. The first table gives packets as text to ReadPanoramaXmp, the second gives
 * ready-made fields and an image width to IsFullCircle, and the third hides a packet in a JPEG for
 * ScanJpegHeader and then runs all three in a row. A field that is missing or unusable is expected
 * as an empty string or 0, never as an error. The tables share the packet builders and the kRing
 * properties, so a change to those reaches many cases.
 */
#include "codecs/JpegHeader.h"
#include "codecs/PanoramaXmp.h"
#include "tests/support/SamplePictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The whole string, with its final slash, is the namespace's name; the cases bind it to several
// prefixes and to none.
constexpr const char* kGPano = "http://ns.google.com/photos/1.0/panorama/";

// A packet as exiv2 writes it (our stitcher's): the properties as attributes of rdf:Description.
std::string AttributePacket(const std::string& properties)
{
    // The properties are put into the open tag as they are, without escaping. A case can thus add
    // attributes, declare further namespaces or break the tag. The spaces near the end stand for
    // the padding that packets carry.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 4.4.0-Exiv2\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"\n    "
        + properties
        + "/>\n"
          " </rdf:RDF>\n"
          "</x:xmpmeta>\n"
        + std::string(200, ' ') + "\n<?xpacket end=\"w\"?>";
}

// The least that makes a full circle for an image 4000 pixels wide, plus one property that none of
// the tests read back.
const std::string kRing = "GPano:ProjectionType=\"equirectangular\" GPano:UsePanoramaViewer=\"True\" "
                          "GPano:CroppedAreaImageWidthPixels=\"4000\" GPano:FullPanoWidthPixels=\"4000\"";

// The same inside an rdf:Description that `open` starts, as elements of their own.
std::string ElementPacket(const std::string& open, const std::string& elements)
{
    // The closing tag is added here, so `open` must be exactly one rdf:Description start tag that
    // is not closed in itself.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        + open + elements + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Sets the full width alone, with the value unescaped, so the other two fields must stay empty.
std::string WidthPacket(const std::string& value)
{
    return AttributePacket("GPano:FullPanoWidthPixels=\"" + value + "\"");
}

// The three fields expected from the packet; an empty projection or a width of 0 means that the
// packet gave none that counts.
struct XmpCase {
    const char* name;
    std::string packet;
    std::string projection;
    int fullWidth;
    int croppedWidth;
};

class PanoramaXmpFields : public testing::TestWithParam<XmpCase> { };

TEST_P(PanoramaXmpFields, AreReadFromEitherFormOrNotAtAll)
{
    const codecs::PanoramaXmp xmp = codecs::ReadPanoramaXmp(GetParam().packet);
    EXPECT_EQ(xmp.projectionType, GetParam().projection);
    EXPECT_EQ(xmp.fullPanoWidth, GetParam().fullWidth);
    EXPECT_EQ(xmp.croppedAreaImageWidth, GetParam().croppedWidth);
}

// Written with single quotes, where AttributePacket uses double ones, so that both forms are read.
const std::string kDescription = "<rdf:Description rdf:about='' xmlns:GPano='http://ns.google.com/photos/1.0/panorama/'>";

// A default namespace reaches elements but not attributes without a prefix, hence 4000 for
// DefaultNamespace and 0 for NoPrefixOnAnAttribute. The limit on numbers is by value, not by
// length: +0000000000004000 is 4000, 999999999 passes and 1000000000 gives 0. FarTooLarge is (2^64
// + 1) x 10000, which would wrap around in 64 bits to a believable 10000. A value that is turned
// down still counts as the first, so a later good one does not replace it.
INSTANTIATE_TEST_SUITE_P(
    Rows, PanoramaXmpFields,
    testing::Values(
        XmpCase{"Attributes", AttributePacket(kRing), "equirectangular", 4000, 4000},
        // Pretty-printed elements, with the whitespace that comes with them.
        XmpCase{"Elements",
                ElementPacket(kDescription,
                              "\n  <GPano:ProjectionType>equirectangular</GPano:ProjectionType>"
                              "\n  <GPano:FullPanoWidthPixels>\n    4000\n  </GPano:FullPanoWidthPixels>"
                              "\n  <GPano:CroppedAreaImageWidthPixels>4000</GPano:CroppedAreaImageWidthPixels>\n"),
                "equirectangular", 4000, 4000},
        // A namespace is its URI, whatever the prefix.
        XmpCase{"OtherPrefix",
                AttributePacket("xmlns:gp=\"" + std::string(kGPano)
                                + "\" gp:ProjectionType=\"cylindrical\" gp:FullPanoWidthPixels=\"9000\""),
                "cylindrical", 9000, 0},
        XmpCase{"DefaultNamespace",
                ElementPacket("<rdf:Description>",
                              "<FullPanoWidthPixels xmlns='" + std::string(kGPano) + "'>4000</FullPanoWidthPixels>"),
                "", 4000, 0},
        XmpCase{"DeclaredOnAnOuterElement",
                "<x:xmpmeta xmlns:x='adobe:ns:meta/' xmlns:GPano='" + std::string(kGPano)
                    + "'><rdf:Description GPano:FullPanoWidthPixels='4000'/></x:xmpmeta>",
                "", 4000, 0},
        // Markup inside a comment, a processing instruction or CDATA is not the packet's.
        XmpCase{"CommentsAndCdataAreSkipped",
                ElementPacket(kDescription,
                              "<!-- <GPano:ProjectionType>cylindrical</GPano:ProjectionType> -->"
                              "<?app <GPano:FullPanoWidthPixels>1</GPano:FullPanoWidthPixels> ?>"
                              "<![CDATA[ <GPano:CroppedAreaImageWidthPixels>2</GPano:CroppedAreaImageWidthPixels> ]]>"
                              "<GPano:ProjectionType>equirectangular</GPano:ProjectionType>"),
                "equirectangular", 0, 0},
        // A '>' in a quoted value does not end the tag.
        XmpCase{"AngleInAValue", AttributePacket("dc:note=\"a > b\" xmlns:dc=\"x\" " + kRing), "equirectangular", 4000, 4000},
        XmpCase{"FirstOfTwoCounts",
                AttributePacket("GPano:FullPanoWidthPixels=\"4000\" GPano:FullPanoWidthPixels=\"8000\""), "", 4000, 0},

        // Not GPano's.
        XmpCase{"OtherNamespace",
                "<r xmlns:GPano='http://ns.google.com/photos/1.0/camera/' GPano:FullPanoWidthPixels='4000'/>", "", 0, 0},
        XmpCase{"UnboundPrefix", "<r GPano:FullPanoWidthPixels='4000'></r>", "", 0, 0},
        XmpCase{"NoPrefixOnAnAttribute", "<r xmlns='" + std::string(kGPano) + "' FullPanoWidthPixels='4000'/>", "", 0, 0},
        XmpCase{"BoundOnASiblingThatClosed",
                "<r><a xmlns:GPano='" + std::string(kGPano) + "'/><b GPano:FullPanoWidthPixels='4000'/></r>", "", 0, 0},
        XmpCase{"BoundAgainInside",
                "<r xmlns:GPano='" + std::string(kGPano)
                    + "'><b xmlns:GPano='urn:other' GPano:FullPanoWidthPixels='4000'/></r>",
                "", 0, 0},

        // Numbers out of range or of another form.
        XmpCase{"PlusAndLeadingZeros", WidthPacket("+0000000000004000"), "", 4000, 0},
        XmpCase{"Largest", WidthPacket("999999999"), "", 999999999, 0},
        XmpCase{"TooLarge", WidthPacket("1000000000"), "", 0, 0},
        XmpCase{"FarTooLarge", WidthPacket("184467440737095516170000"), "", 0, 0},
        XmpCase{"Zero", WidthPacket("0"), "", 0, 0},
        XmpCase{"Negative", WidthPacket("-4000"), "", 0, 0},
        XmpCase{"Fraction", WidthPacket("4000.0"), "", 0, 0},
        XmpCase{"Exponent", WidthPacket("4e3"), "", 0, 0},
        XmpCase{"Hexadecimal", WidthPacket("0xFA0"), "", 0, 0},
        XmpCase{"CharacterReference", WidthPacket("&#52;000"), "", 0, 0},
        XmpCase{"Empty", WidthPacket(""), "", 0, 0},
        // The first one counts even when it is no number.
        XmpCase{"FirstIsNoNumber",
                AttributePacket("GPano:FullPanoWidthPixels=\"wide\" GPano:FullPanoWidthPixels=\"4000\""), "", 0, 0},

        // Not well formed: nothing at all, although the fields came before the fault.
        XmpCase{"CutShort", AttributePacket(kRing).substr(0, AttributePacket(kRing).find("</rdf:RDF>")), "", 0, 0},
        XmpCase{"TagLeftOpen", "<r xmlns:GPano='" + std::string(kGPano) + "' GPano:FullPanoWidthPixels='4000'", "", 0, 0},
        XmpCase{"ValueLeftOpen", AttributePacket(kRing + " dc:x=\"open/>"), "", 0, 0},
        XmpCase{"CommentLeftOpen", AttributePacket(kRing) + "<!-- ", "", 0, 0},
        XmpCase{"EndTagWithoutStart", AttributePacket(kRing) + "</x:xmpmeta>", "", 0, 0},
        XmpCase{"UnquotedValue", AttributePacket(kRing + " dc:x=4"), "", 0, 0},
        XmpCase{"AttributeWithoutValue", AttributePacket(kRing + " checked"), "", 0, 0},
        XmpCase{"TooManyNamespaces",
                [] {
                    // With GPano's own this makes 65 declarations on one element, each with its
                    // own prefix and URI. The tag is well formed and the width would be good, so
                    // the number of namespaces is the only ground for giving nothing.
                    std::string packet = "<r xmlns:GPano='" + std::string(kGPano) + "'";
                    for (int i = 0; i < 64; ++i)
                        packet += " xmlns:n" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
                    return packet + " GPano:FullPanoWidthPixels='4000'/>";
                }(),
                "", 0, 0},
        XmpCase{"NoXml", std::string("\x00\xFF\xFE<<>>=\"", 9), "", 0, 0},
        XmpCase{"Nothing", "", "", 0, 0}),
    [](const testing::TestParamInfo<XmpCase>& info) { return std::string(info.param.name); });

// The fields in xmp are given in the order projection, full width, cropped width.
struct CircleCase {
    const char* name;
    codecs::PanoramaXmp xmp;
    std::uint32_t imageWidth;
    bool fullCircle;
};

class FullCircle : public testing::TestWithParam<CircleCase> { };

TEST_P(FullCircle, OnlyWhenEveryWidthAgrees)
{
    EXPECT_EQ(codecs::IsFullCircle(GetParam().xmp, GetParam().imageWidth), GetParam().fullCircle);
}

// Ring is the one case that passes, and most others change a single thing in it. PartOfTheCircle
// covers 4000 of 8000 columns, half the circle. AnotherWidth is off by one pixel, so there is no
// tolerance. In NothingSaid all widths are 0 and so agree, which must not be enough.
INSTANTIATE_TEST_SUITE_P(
    Rows, FullCircle,
    testing::Values(CircleCase{"Ring", {"equirectangular", 4000, 4000}, 4000, true},
                    // The stitcher's wide partial panoramas.
                    CircleCase{"Cylindrical", {"cylindrical", 4000, 4000}, 4000, false},
                    CircleCase{"PartOfTheCircle", {"equirectangular", 8000, 4000}, 4000, false},
                    // The XMP of another picture (the file was cropped or scaled after stitching).
                    CircleCase{"AnotherWidth", {"equirectangular", 4000, 4000}, 3999, false},
                    CircleCase{"NoCroppedWidth", {"equirectangular", 4000, 0}, 4000, false},
                    CircleCase{"NoFullWidth", {"equirectangular", 0, 4000}, 4000, false},
                    CircleCase{"NothingSaid", {}, 0, false},
                    CircleCase{"ProjectionIsCaseSensitive", {"Equirectangular", 4000, 4000}, 4000, false}),
    [](const testing::TestParamInfo<CircleCase>& info) { return std::string(info.param.name); });

// The XMP segment as the viewer finds it in a file's first bytes.
struct SegmentCase {
    const char* name;
    // Turns a plain JPEG into the file to be scanned. It is a function because the JPEG is encoded
    // only when the test runs.
    std::function<std::string(const std::string& jpeg)> make;
    bool found;
};

class XmpSegment : public testing::TestWithParam<SegmentCase> { };

// Built from kRing when the program starts. Objects in one file are initialised from top to
// bottom, so this has to stay below kRing.
const std::string kPacket = AttributePacket(kRing);

TEST_P(XmpSegment, IsFoundWholeOrNotAtAll)
{
    // The orientation gives the JPEG an Exif segment, which is an APP1 segment like XMP; the scan
    // has to tell the two apart by their signatures.
    const std::string jpeg = samples::EncodeJpeg(samples::Photo(40, 30), {.orientation = 1});
    const std::string file = GetParam().make(jpeg);
    const codecs::JpegHeader header = codecs::ScanJpegHeader(file);
    if (!GetParam().found) {
        EXPECT_TRUE(header.xmp.empty());
        return;
    }
    ASSERT_FALSE(header.xmp.empty());
    // header.xmp is a view into the file's bytes and no copy, so it must lie between their start
    // and end, and `file` has to outlive it.
    EXPECT_GE(header.xmp.data(), file.data());
    EXPECT_LE(header.xmp.data() + header.xmp.size(), file.data() + file.size());
    // 4000 is the width the packet speaks of, not that of the small sample. The answer is true
    // only if all three fields came through whole.
    EXPECT_TRUE(codecs::IsFullCircle(codecs::ReadPanoramaXmp(header.xmp), 4000));
}

// The length is stored high byte first and includes its own two bytes: a payload of 1000 gives
// 1002, or 03 EA. The payload may have at most 65,533 bytes, or the length no longer fits in two.
std::string Segment(const std::string& payload)
{
    const std::size_t length = payload.size() + 2;
    return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
}

// 28 characters and the zero byte that belongs to the signature; without the explicit size the
// string would end before it.
const std::string kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

// In the cases not to be found, the packet's text is there in whole or in part, except in None.
// What decides is where the segment stands, its signature and its length.
INSTANTIATE_TEST_SUITE_P(
    Rows, XmpSegment,
    testing::Values(
        SegmentCase{"BesideExif", [](const std::string& jpeg) { return samples::AddXmp(jpeg, kPacket); }, true},
        // As large as a segment may be: 65,533 bytes after the length.
        SegmentCase{"Largest",
                    [](const std::string& jpeg) {
                        // The 29 bytes of the signature, the packet and the spaces add up to
                        // 65,533. With the two length bytes that makes 65,535, or FF FF, the
                        // highest length there is.
                        return samples::AddXmp(jpeg, kPacket + std::string(65533 - 29 - kPacket.size(), ' '));
                    },
                    true},
        // After the frame header, still before the scan.
        SegmentCase{"AmongTheTables",
                    [](const std::string& jpeg) {
                        // FF DA is the start of the scan. The segment goes right in front of it,
                        // so the reader has to go on past the leading APP segments to find it.
                        const std::size_t scan = jpeg.find("\xFF\xDA");
                        return jpeg.substr(0, scan) + Segment(kXmpSignature + kPacket) + jpeg.substr(scan);
                    },
                    true},
        SegmentCase{"None", [](const std::string& jpeg) { return jpeg; }, false},
        // The extension's segments hold the rest of a large packet, never GPano's fields alone.
        SegmentCase{"ExtendedXmpOnly",
                    [](const std::string& jpeg) {
                        // The first two bytes are the SOI marker, so the new segment becomes the
                        // first of the file. The packet in it is complete; the other signature
                        // alone must keep it from being used.
                        return jpeg.substr(0, 2)
                            + Segment(std::string("http://ns.adobe.com/xmp/extension/\0", 35) + kPacket)
                            + jpeg.substr(2);
                    },
                    false},
        SegmentCase{"SignatureWithoutItsNul",
                    [](const std::string& jpeg) {
                        // The first 28 bytes match, but the packet's '<' stands where the zero
                        // should be.
                        return jpeg.substr(0, 2) + Segment("http://ns.adobe.com/xap/1.0/" + kPacket) + jpeg.substr(2);
                    },
                    false},
        // A length that runs past the file's end.
        SegmentCase{"LongerThanTheFile",
                    [](const std::string& jpeg) {
                        std::string segment = Segment(kXmpSignature + kPacket);
                        // Bytes 2 and 3 hold the length, after the two of the marker. They now
                        // claim 65,535 bytes while the file ends with the segment, so the packet
                        // must be refused although all of it is there.
                        segment[2] = '\xFF';
                        segment[3] = '\xFF';
                        return jpeg.substr(0, 2) + segment;
                    },
                    false},
        SegmentCase{"CutInTheSegment",
                    [](const std::string& jpeg) {
                        const std::string file = samples::AddXmp(jpeg, kPacket);
                        // Here the length is right and the file is too short: it ends inside the
                        // packet, in front of a closing tag.
                        return file.substr(0, file.find("</rdf:RDF>"));
                    },
                    false},
        // After the first scan the header reader stops: the picture's data is no metadata.
        SegmentCase{"AfterTheScan",
                    [](const std::string& jpeg) {
                        // The last two bytes of the JPEG are its end marker. They are taken off
                        // and put back after the segment, which so lies between the picture's data
                        // and the end.
                        return jpeg.substr(0, jpeg.size() - 2) + Segment(kXmpSignature + kPacket) + "\xFF\xD9";
                    },
                    false}),
    [](const testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

}  // namespace
