/*
 * Checks which icon a file name gets, with a made-up theme behind the icon store. Each test builds
 * a FakeTheme, hands its lookup function to a PickerIcons, asks for an index by file name and
 * turns the index into an icon. Icons are compared by cacheKey, which copies of one QIcon share.
 * The theme also counts lookups by name, so a test can show that many file names cost few
 * questions to the theme.
 */
#include "picker/PickerIcons.h"

#include <QPixmap>
#include <QSet>

#include <gtest/gtest.h>

#include <map>

namespace {

// A theme that has icons for `names` only, each a picture of its own, and counts every lookup.
class FakeTheme {
public:
    explicit FakeTheme(QStringList names)
        : m_names(std::move(names))
    {
    }

    // The returned function keeps a pointer to this theme, so the theme must outlive the
    // PickerIcons that holds it. The tests therefore declare the theme first.
    PickerIcons::ThemeLookup Lookup()
    {
        return [this](const QString& name) {
            // Counted before the check for the name, so that questions the theme cannot answer
            // count too.
            ++lookups[name];
            if (!m_names.contains(name))
                return QIcon();
            // The first icon made for a name is kept and handed out again. A new QIcon for each
            // call would have a new cacheKey, and equal kinds would then look different.
            auto found = m_icons.find(name);
            if (found == m_icons.end()) {
                QPixmap picture(16, 16);
                picture.fill(QColor::fromRgb(static_cast<QRgb>(qHash(name))));
                found = m_icons.emplace(name, QIcon(picture)).first;
            }
            return found->second;
        };
    }

    std::map<QString, int> lookups;

private:
    QStringList m_names;
    std::map<QString, QIcon> m_icons;
};

// There is no image-tiff here, so a.tif has to fall back to image-x-generic, while a.jpg finds
// image-jpeg. Adding a name to this list can change which rows below share an icon.
const QStringList kTheme = {"image-jpeg",
                            "image-png",
                            "text-plain",
                            "image-x-generic",
                            "application-octet-stream",
                            "application-x-generic",
                            "text-x-generic"};

// `same` says whether `a` and `b` must show one icon; `why` is printed when they do not behave so.
struct KindCase {
    const char* a;
    const char* b;
    bool same;
    const char* why;
};

class IconKindTest : public testing::TestWithParam<KindCase> { };

TEST_P(IconKindTest, NamesOfOneKindShareOneIcon)
{
    FakeTheme theme(kTheme);
    PickerIcons icons(theme.Lookup());
    const KindCase& c = GetParam();
    // The icons are compared, not the indexes: what counts is the picture shown for the name.
    const qint64 a = icons.Icon(icons.FileIconIndex(c.a)).cacheKey();
    const qint64 b = icons.Icon(icons.FileIconIndex(c.b)).cacheKey();
    EXPECT_EQ(a == b, c.same) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, IconKindTest,
    testing::Values(KindCase{"/nowhere/a.jpg", "B.JPG", true, "case of the extension"},
                    KindCase{"a.jpg", "a.jpeg", true, "two extensions of one type"},
                    KindCase{"a.jpg", "a.png", false, "two picture types"},
                    KindCase{"c.txt", "archive.tar.txt", true, "the last extension counts"},
                    KindCase{"README", "Makefile", true, "no extension"},
                    KindCase{"x.jpg", "x.txt", false, "picture and text"},
                    KindCase{"f.e00001", "f.e00002", true, "unknown extensions"},
                    // Theme has no image-tiff: its generic image icon, shared with other pictures.
                    KindCase{"a.tif", "a.xcf", true, "kinds without an icon share the generic one"},
                    KindCase{"a.tif", "a.jpg", false, "the generic icon is not a specific one"}));

TEST(PickerIconsTest, DistinctExtensionsWithoutLimitMakeOneIconPerKind)
{
    FakeTheme theme(kTheme);
    PickerIcons icons(theme.Lookup());
    QSet<qint64> shown;
    // The names run from f.x0 to f.x19999. All of them must add one key to the set and a.jpg a
    // second one, which gives the size of 2 below.
    for (int i = 0; i < 20000; ++i)
        shown.insert(icons.Icon(icons.FileIconIndex(QStringLiteral("f.x%1").arg(i))).cacheKey());
    shown.insert(icons.Icon(icons.FileIconIndex(QStringLiteral("a.jpg"))).cacheKey());
    EXPECT_EQ(shown.size(), 2);
    EXPECT_LE(icons.FileIconCount(), 2);
    EXPECT_LE(icons.CachedExtensionCount(), 1);  // "jpg": unknown extensions are not kept
    for (const auto& [name, count] : theme.lookups)
        EXPECT_EQ(count, 1) << name.toStdString();
    // With the count of 1 for each name above, this bounds the whole cost: 20001 file names lead
    // to at most three questions to the theme.
    EXPECT_LE(theme.lookups.size(), 3u);
}

TEST(PickerIconsTest, ExtensionsThatOnlyAWildcardMatchesAreUnknownAndNotKept)
{
    FakeTheme theme(kTheme);
    PickerIcons icons(theme.Lookup());
    // The icon of a plain unknown extension is the reference; the names ending in a tilde must get
    // the same one.
    const qint64 unknown = icons.Icon(icons.FileIconIndex(QStringLiteral("f.e00001"))).cacheKey();
    // "*~" (backup files) matches every one of them; enough of them that the database's list of
    // extensions answers for the later ones.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(icons.Icon(icons.FileIconIndex(QStringLiteral("f.x%1~").arg(i))).cacheKey(), unknown) << i;
    EXPECT_EQ(icons.CachedExtensionCount(), 0);
}

TEST(PickerIconsTest, ThemeWithoutIconsFallsBackToOneFileIcon)
{
    // With no names in the theme every lookup returns a null icon, so the icons below have to come
    // from PickerIcons itself.
    FakeTheme theme({});
    PickerIcons icons(theme.Lookup());
    const int jpeg = icons.FileIconIndex("a.jpg");
    EXPECT_EQ(icons.FileIconIndex("c.txt"), jpeg);
    EXPECT_EQ(icons.FileIconCount(), 1);
    EXPECT_FALSE(icons.Icon(jpeg).isNull());
    EXPECT_FALSE(icons.FolderIcon().isNull());
    EXPECT_FALSE(icons.RootIcon().isNull());
}

}  // namespace
