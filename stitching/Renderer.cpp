#include "stitching/Renderer.h"

#include "codecs/JpegEncoder.h"
#include "stitching/Angles.h"
#include "stitching/ForEach.h"
#include "stitching/Geometry.h"
#include "stitching/PhotoMap.h"
#include "stitching/PhotoReader.h"
#include "stitching/Photometry.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace stitching {
namespace {

using Outcome = RenderResult::Outcome;

// Seams are found on a canvas of about this many pixels: they follow the picture's large shapes,
// and the blend hides their steps.
constexpr double kSeamPixels = 0.25e6;
// Both cores blend, each a tile of the canvas at a time.
constexpr int kWorkers = 2;
// Libraries, tables and the encoded file.
constexpr double kBaseBytes = 96.0 * (1 << 20);
// The blended panorama, 8-bit RGB, until the encoder has its rows.
constexpr double kCanvasBytesPerPixel = 3.0;
// What a worker holds per pixel of its tile: the blender's pyramids of colour and weights (a third
// more than the tile) and its result, and a photo's part in the tile while it is fed.
constexpr double kTileBytesPerPixel = 30.0;
// The workers' tiles' share of the canvas and of the fixed allowance. Wider tiles have fewer margins
// but take parts of more photos, and hold more: at twice this share, 4 photos of 12 Mpx blended no
// faster and peaked 100 MB higher. With an allowance of 96 MiB, two photos of 3 Mpx making a
// panorama of 4 Mpx peaked over 16 bytes a panorama pixel plus 150 MB; at 64 MiB the large sets
// blend as fast.
constexpr double kTileBudgetPerCanvasPixel = 3.0;
constexpr double kTileBudgetBase = 64.0 * (1 << 20);
// Where the panorama's share of progress goes.
constexpr double kSeamShare = 0.15;
constexpr double kEncodeShare = 0.05;
// Rows the encoder takes between looks at the stop flag.
constexpr int kEncodeRows = 256;

// A photo's pixels for one of the panorama's, at its centre.
double PhotoPixelsPerPanoramaPixel(const PanoramaParameters& panorama, const PhotoParameters& photo)
{
    const double focal = photo.width / 2.0 / std::tan(Radians(photo.fieldOfView) / 2);
    const double view = Radians(panorama.fieldOfView);
    const double scale = panorama.projection == PanoramaProjection::kRectilinear
        ? panorama.width / 2.0 / std::tan(view / 2)
        : panorama.width / view;
    return focal / scale;
}

PixelRect Intersection(const PixelRect& a, const PixelRect& b)
{
    PixelRect both{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
    if (both.Width() <= 0 || both.Height() <= 0)
        return {};
    return both;
}

cv::Rect ToRect(const PixelRect& r)
{
    return {r.left, r.top, r.Width(), r.Height()};
}

struct Tile {
    PixelRect core;  // the pixels it gives the panorama
    PixelRect region;  // the pixels it blends: the core and the margin its pyramid reaches into
};

int Margin(int bands)
{
    // The blender keeps three times the coarsest band's step of border around what it is fed.
    return 3 << bands;
}

// The crop cut across its longer side: photos follow one another along it, so each is needed by a
// few neighbouring tiles only, and the margins are on the short sides.
std::vector<Tile> Tiles(const PixelRect& crop, int bands)
{
    const bool columns = crop.Width() >= crop.Height();
    const int length = columns ? crop.Width() : crop.Height();
    const int across = columns ? crop.Height() : crop.Width();
    const double canvas = static_cast<double>(crop.Width()) * crop.Height();
    const double tilePixels = (kTileBudgetPerCanvasPixel * canvas + kTileBudgetBase) / (kWorkers * kTileBytesPerPixel);
    const int margin = Margin(bands);
    const int step = std::max(static_cast<int>(tilePixels / across) - 2 * margin, 64);
    const auto span = [&](int from, int to) {
        return columns ? PixelRect{crop.left + from, crop.top, crop.left + to, crop.bottom}
                       : PixelRect{crop.left, crop.top + from, crop.right, crop.top + to};
    };
    std::vector<Tile> tiles;
    for (int start = 0; start < length; start += step) {
        const int end = std::min(start + step, length);
        tiles.push_back({span(start, end), span(std::max(0, start - margin), std::min(length, end + margin))});
    }
    return tiles;
}

// `box` and the blend's reach around it.
PixelRect Reaching(const PixelRect& box, int bands)
{
    const int reach = Margin(bands);
    return {box.left - reach, box.top - reach, box.right + reach, box.bottom + reach};
}

// The reduced canvas seams are found on.
struct SeamCanvas {
    explicit SeamCanvas(const PixelRect& crop)
        : crop(crop)
    {
        const double canvas = static_cast<double>(crop.Width()) * crop.Height();
        const double scale = std::min(1.0, std::sqrt(kSeamPixels / canvas));
        width = std::max(1, static_cast<int>(std::lround(crop.Width() * scale)));
        height = std::max(1, static_cast<int>(std::lround(crop.Height() * scale)));
        scaleX = static_cast<double>(width) / crop.Width();
        scaleY = static_cast<double>(height) / crop.Height();
    }

    // The photo's point seen at a pixel of the seam canvas, in the photo decoded at `photoScaleX` x
    // `photoScaleY` of its size.
    PointMapping Mapping(const PhotoGeometry& geometry, double photoScaleX, double photoScaleY) const
    {
        return [this, &geometry, photoScaleX, photoScaleY](double x, double y) -> std::optional<PixelPoint> {
            const auto point = geometry.ToPhoto(crop.left + (x + 0.5) / scaleX - 0.5, crop.top + (y + 0.5) / scaleY - 0.5);
            if (!point)
                return std::nullopt;
            return PixelPoint{(point->x + 0.5) * photoScaleX - 0.5, (point->y + 0.5) * photoScaleY - 0.5};
        };
    }

    // The pixels of the seam canvas that `box` of the panorama touches.
    PixelRect OnSeams(const PixelRect& box) const
    {
        return Intersection({0, 0, width, height},
                            {static_cast<int>(std::floor((box.left - crop.left) * scaleX)),
                             static_cast<int>(std::floor((box.top - crop.top) * scaleY)),
                             static_cast<int>(std::ceil((box.right - crop.left) * scaleX)),
                             static_cast<int>(std::ceil((box.bottom - crop.top) * scaleY))});
    }

    // A box of the seam canvas on the panorama, with room for the seam's dilation and the
    // scaled-up mask's edge.
    PixelRect OnPanorama(const PixelRect& box) const
    {
        const double marginX = 2 / scaleX + 16, marginY = 2 / scaleY + 16;
        return Intersection(crop, {crop.left + static_cast<int>(std::floor(box.left / scaleX - marginX)),
                                   crop.top + static_cast<int>(std::floor(box.top / scaleY - marginY)),
                                   crop.left + static_cast<int>(std::ceil(box.right / scaleX + marginX)),
                                   crop.top + static_cast<int>(std::ceil(box.bottom / scaleY + marginY))});
    }

    PixelRect crop;
    int width = 0;
    int height = 0;
    double scaleX = 1;
    double scaleY = 1;
};

// One photo as the render sees it.
struct PhotoPlan {
    PhotoGeometry geometry;
    Photometry photometry;
    PixelRect seamBox;  // on the seam canvas; empty when the photo is not in the crop
    cv::Mat seamMask;  // CV_8U, seamBox-sized: where the photo wins
    bool upright = true;  // whether the project takes the photo turned by its EXIF Orientation
    // Decoded in full while a tile that needs it is under way: the first tile of a run of them
    // decodes it, the last frees it.
    RgbImage photo;
    cv::Mat pixels;  // photo's pixels
    // For each tile, the run of neighbouring tiles it belongs to of those that take a part of the
    // photo (-1: none), and how many of each run's tiles are not through with it: a photo on both
    // ends of a full circle is decoded for each end, not held in between.
    std::vector<int> runOfTile;
    std::vector<int> runLeft;
};

class PanoramaRender {
public:
    PanoramaRender(const Project& project, const std::vector<std::string>& paths, const RenderSettings& settings)
        : m_project(project)
        , m_paths(paths)
        , m_settings(settings)
        , m_crop(project.panorama.crop)
        , m_seams(m_crop)
        , m_decoding(project.photos.size())
    {
        for (const auto& photo : project.photos)
            m_photos.push_back({PhotoGeometry(project.panorama, photo), Photometry(project.panorama, photo), {}, {}, true, {}, {}, {}, {}});
    }

    RenderResult Run()
    {
        if (m_paths.size() != m_project.photos.size())
            return {Outcome::kFailed, {}, -1, "the project and the job name different photos"};
        if (auto failed = FindSeams())
            return *failed;
        return Blend();
    }

private:
    bool Stopped() const { return m_settings.stop && m_settings.stop->load(std::memory_order_relaxed); }
    // Stopped, or another tile failed.
    bool Halted() const { return Stopped() || m_abandon; }

    void Progress(double done) const
    {
        if (m_settings.progress)
            m_settings.progress(done);
    }

    // What the seam finder takes of one photo.
    struct SeamInput {
        std::optional<RenderResult> failure;
        cv::Mat colour;  // CV_32FC3 on the photo's seamBox; empty when the photo is not in the crop
        cv::Mat inside;  // CV_8U, where the photo's pixels are
    };

    // Photo i decoded at about the seam canvas's scale and warped onto it.
    SeamInput WarpForSeams(std::size_t i)
    {
        PhotoPlan& plan = m_photos[i];
        const PhotoParameters& parameters = m_project.photos[i];
        // A decode with a pixel for each of the seam canvas, and not many more.
        const double needed = std::min(1.0, m_seams.scaleX / PhotoPixelsPerPanoramaPixel(m_project.panorama, parameters));
        PhotoReadOptions options;
        options.targetPixels = std::max<std::uint64_t>(
            1, static_cast<std::uint64_t>(needed * needed * parameters.width * parameters.height));
        options.stop = m_settings.stop;
        Photo read = ReadPhoto(m_paths[i], options);
        // pto_gen keeps a photo turned by its EXIF Orientation at its stored size and turns it by
        // its roll instead.
        if (read.status == PhotoStatus::kRead && read.info.storedWidth == parameters.width
            && read.info.storedHeight == parameters.height && read.info.exif.orientation >= 2) {
            plan.upright = false;
            options.upright = false;
            read = ReadPhoto(m_paths[i], options);
        }
        if (read.status == PhotoStatus::kStopped)
            return {RenderResult{Outcome::kStopped, {}, -1, {}}, {}, {}};
        if (read.status != PhotoStatus::kRead || read.image.Empty())
            return {Unreadable(i, "does not decode"), {}, {}};
        const bool fits = plan.upright ? read.info.width == parameters.width && read.info.height == parameters.height
                                       : read.info.storedWidth == parameters.width && read.info.storedHeight == parameters.height;
        if (!fits)
            return {Unreadable(i, "is not of the project's size"), {}, {}};
        const cv::Mat small(read.image.height, read.image.width, CV_8UC3, read.image.pixels.data());
        const double scaleX = static_cast<double>(small.cols) / parameters.width;
        const double scaleY = static_cast<double>(small.rows) / parameters.height;
        const auto mapping = m_seams.Mapping(plan.geometry, scaleX, scaleY);
        const auto box = CoveredBox(mapping, small.cols, small.rows, {0, 0, m_seams.width, m_seams.height});
        if (!box)
            return {};
        const cv::Mat points = PhotoPoints(mapping, *box, 0.25);
        cv::Mat warped;
        cv::remap(small, warped, points, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        plan.photometry.Apply(warped, points, scaleX);
        plan.seamBox = *box;
        SeamInput input;
        warped.convertTo(input.colour, CV_32F);
        input.inside = InsidePhoto(points, small.cols, small.rows);
        return input;
    }

    std::optional<RenderResult> FindSeams()
    {
        // Both cores decode and warp, this thread telling the progress.
        std::vector<SeamInput> inputs(m_photos.size());
        ForEach(static_cast<int>(inputs.size()), kWorkers, [&](int index) {
            if (Stopped())
                return;
            const auto i = static_cast<std::size_t>(index);
            try {
                inputs[i] = WarpForSeams(i);
            } catch (const cv::Exception& error) {
                inputs[i].failure = RenderResult{Outcome::kFailed, {}, -1, error.what()};
            } catch (const std::bad_alloc&) {
                inputs[i].failure = RenderResult{Outcome::kFailed, {}, -1, "out of memory"};
            }
        }, [&](int warped) { Progress(kSeamShare * 0.8 * warped / inputs.size()); });
        if (Stopped())
            return RenderResult{Outcome::kStopped, {}, -1, {}};
        std::vector<cv::UMat> images, masks;
        std::vector<cv::Point> corners;
        std::vector<std::size_t> placed;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].failure)
                return inputs[i].failure;
            if (inputs[i].colour.empty())
                continue;
            images.push_back(inputs[i].colour.getUMat(cv::ACCESS_READ).clone());
            masks.push_back(inputs[i].inside.getUMat(cv::ACCESS_READ).clone());
            corners.emplace_back(m_photos[i].seamBox.left, m_photos[i].seamBox.top);
            placed.push_back(i);
        }
        if (placed.empty())
            return RenderResult{Outcome::kFailed, {}, -1, "no photo lies in the crop"};
        // Dynamic programming along colour and gradient differences: 0.1 s here where a graph cut
        // of the same canvas took 14 s (four photos, a quarter megapixel).
        cv::detail::DpSeamFinder(cv::detail::DpSeamFinder::COLOR_GRAD).find(images, corners, masks);
        // A pixel more on either side of a seam: the blend weighs both photos there.
        for (std::size_t k = 0; k < placed.size(); ++k)
            cv::dilate(masks[k].getMat(cv::ACCESS_READ), m_photos[placed[k]].seamMask, cv::Mat());
        Progress(kSeamShare);
        return std::nullopt;
    }

    // The photo's pixels for a tile, decoded by the first tile that asks; nothing when stopped or
    // when the photo failed (the render is then abandoned).
    const cv::Mat* Pixels(std::size_t i)
    {
        const std::lock_guard decoding(m_decoding[i]);
        PhotoPlan& plan = m_photos[i];
        if (!plan.pixels.empty())
            return &plan.pixels;
        if (Halted())
            return nullptr;
        PhotoReadOptions options;
        options.stop = m_settings.stop;
        options.upright = plan.upright;
        Photo read = ReadPhoto(m_paths[i], options);
        std::optional<RenderResult> failure;
        if (read.status == PhotoStatus::kStopped)
            failure = RenderResult{Outcome::kStopped, {}, -1, {}};
        else if (read.status != PhotoStatus::kRead || read.image.Empty())
            failure = Unreadable(i, "does not decode");
        else if (read.image.width != m_project.photos[i].width || read.image.height != m_project.photos[i].height)
            failure = Unreadable(i, "is not of the project's size");
        if (failure) {
            Fail(std::move(*failure));
            return nullptr;
        }
        plan.photo = std::move(read.image);
        plan.pixels = cv::Mat(plan.photo.height, plan.photo.width, CV_8UC3, plan.photo.pixels.data());
        return &plan.pixels;
    }

    // Tile k is through with photo i: the last of its run frees it.
    void Through(std::size_t i, std::size_t k)
    {
        const std::lock_guard decoding(m_decoding[i]);
        PhotoPlan& plan = m_photos[i];
        if (--plan.runLeft[static_cast<std::size_t>(plan.runOfTile[k])] > 0)
            return;
        plan.pixels.release();
        plan.photo = {};
    }

    // The first failure is the render's; the other workers stop.
    void Fail(RenderResult failure)
    {
        const std::lock_guard hold(m_lock);
        if (!m_failure)
            m_failure = std::move(failure);
        m_abandon = true;
    }

    // The photo's seam mask for `part` of the panorama, at full size.
    cv::Mat SeamMaskAt(const PhotoPlan& plan, const PixelRect& part) const
    {
        const cv::Matx23d toSeam(m_seams.scaleX, 0, (part.left - m_crop.left + 0.5) * m_seams.scaleX - 0.5 - plan.seamBox.left,
                                 0, m_seams.scaleY, (part.top - m_crop.top + 0.5) * m_seams.scaleY - 0.5 - plan.seamBox.top);
        cv::Mat mask;
        cv::warpAffine(plan.seamMask, mask, toSeam, cv::Size(part.Width(), part.Height()),
                       cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
        cv::threshold(mask, mask, 127, 255, cv::THRESH_BINARY);
        return mask;
    }

    // What the blend takes of the photo in `tile`: where the photo wins near the tile, and as far
    // around as the blend's pyramid reaches; beyond, its weight is nothing. Empty when it wins
    // nowhere near.
    PixelRect PartIn(const PhotoPlan& plan, const Tile& tile) const
    {
        if (plan.seamMask.empty())
            return {};
        const PixelRect& box = plan.seamBox;
        const PixelRect near = Intersection(m_seams.OnSeams(Reaching(tile.region, m_settings.bands)), box);
        if (near.Width() == 0)
            return {};
        const cv::Rect wins = cv::boundingRect(plan.seamMask(cv::Rect(near.left - box.left, near.top - box.top, near.Width(), near.Height())));
        if (wins.empty())
            return {};
        const PixelRect won = m_seams.OnPanorama(
            {near.left + wins.x, near.top + wins.y, near.left + wins.x + wins.width, near.top + wins.y + wins.height});
        return Intersection(Intersection(tile.region, m_seams.OnPanorama(box)), Reaching(won, m_settings.bands));
    }

    // Blends `tile` into its core of `canvas` (8-bit RGB, the crop's size); false when halted.
    bool BlendTile(std::size_t k, const Tile& tile, const std::vector<PixelRect>& parts, cv::Mat& canvas, std::atomic<int>& feeds)
    {
        cv::detail::MultiBandBlender blender(false, m_settings.bands, CV_32F);
        blender.prepare(ToRect(tile.region));
        for (std::size_t i = 0; i < m_photos.size(); ++i) {
            if (Halted())
                return false;
            const PhotoPlan& plan = m_photos[i];
            const PixelRect& part = parts[i];
            if (part.Width() == 0)
                continue;
            const PhotoParameters& parameters = m_project.photos[i];
            const cv::Mat points = PhotoPoints(
                [&plan](double x, double y) { return plan.geometry.ToPhoto(x, y); }, part);
            cv::Mat mask = InsidePhoto(points, parameters.width, parameters.height);
            cv::bitwise_and(mask, SeamMaskAt(plan, part), mask);
            if (cv::countNonZero(mask) > 0) {
                const cv::Mat* pixels = Pixels(i);
                if (!pixels)
                    return false;
                cv::Mat warped;
                // Cubic, as nona's default: bilinear looked soft at 100 %.
                cv::remap(*pixels, warped, points, cv::noArray(), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
                plan.photometry.Apply(warped, points, 1.0);
                blender.feed(warped, mask, cv::Point(part.left, part.top));
            }
            Through(i, k);
            ++feeds;
        }
        if (Halted())
            return false;
        cv::Mat blended, covered;
        blender.blend(blended, covered);
        blended(cv::Rect(tile.core.left - tile.region.left, tile.core.top - tile.region.top, tile.core.Width(), tile.core.Height()))
            .convertTo(canvas(cv::Rect(tile.core.left - m_crop.left, tile.core.top - m_crop.top, tile.core.Width(), tile.core.Height())),
                       CV_8U);
        ++feeds;
        return true;
    }

    RenderResult Blend()
    {
        const auto tiles = Tiles(m_crop, m_settings.bands);
        std::vector<std::vector<PixelRect>> parts(tiles.size());
        int work = static_cast<int>(tiles.size());
        for (auto& plan : m_photos)
            plan.runOfTile.assign(tiles.size(), -1);
        for (std::size_t k = 0; k < tiles.size(); ++k) {
            for (std::size_t i = 0; i < m_photos.size(); ++i) {
                PhotoPlan& plan = m_photos[i];
                parts[k].push_back(PartIn(plan, tiles[k]));
                if (parts[k][i].Width() == 0)
                    continue;
                if (k == 0 || plan.runOfTile[k - 1] < 0)
                    plan.runLeft.push_back(0);
                plan.runOfTile[k] = static_cast<int>(plan.runLeft.size()) - 1;
                ++plan.runLeft.back();
                ++work;
            }
        }
        cv::Mat canvas(m_crop.Height(), m_crop.Width(), CV_8UC3);
        codecs::JpegEncoder encoder(static_cast<std::uint32_t>(m_crop.Width()), static_cast<std::uint32_t>(m_crop.Height()),
                                    m_settings.quality);
        std::condition_variable changed;
        std::vector<bool> finished(tiles.size(), false);
        std::size_t next = 0;  // the tile a worker takes next
        std::size_t oldest = 0;  // the first tile not finished
        std::atomic<int> feeds = 0;

        const auto blendTiles = [&] {
            for (;;) {
                std::size_t k = 0;
                {
                    // Tiles start in order, no further than a tile a worker from the oldest
                    // unfinished: the photos held are those of the tiles under way.
                    std::unique_lock hold(m_lock);
                    changed.wait(hold, [&] { return next >= tiles.size() || next < oldest + kWorkers || m_abandon; });
                    if (next >= tiles.size() || m_abandon)
                        return;
                    k = next++;
                }
                bool blended = false;
                try {
                    blended = BlendTile(k, tiles[k], parts[k], canvas, feeds);
                } catch (const cv::Exception& error) {
                    Fail({Outcome::kFailed, {}, -1, error.what()});
                } catch (const std::bad_alloc&) {
                    Fail({Outcome::kFailed, {}, -1, "out of memory"});
                }
                const std::lock_guard hold(m_lock);
                if (!blended) {
                    m_abandon = true;
                    changed.notify_all();
                    return;
                }
                finished[k] = true;
                while (oldest < tiles.size() && finished[oldest])
                    ++oldest;
                changed.notify_all();
            }
        };
        // This thread encodes the rows as the tiles finish them, and tells the progress.
        int encoded = 0;
        const int rows = m_crop.Height();
        const auto share = [&] {
            return kSeamShare + (1 - kSeamShare - kEncodeShare) * feeds.load() / work + kEncodeShare * encoded / rows;
        };
        {
            std::vector<std::jthread> workers;
            for (int i = 0; i < kWorkers; ++i)
                workers.emplace_back(blendTiles);
            std::unique_lock hold(m_lock);
            while (encoded < rows && !m_abandon) {
                // Rows above the oldest unfinished tile's are done.
                const auto ready = [&] { return oldest == tiles.size() ? rows : tiles[oldest].core.top - m_crop.top; };
                changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return ready() > encoded || m_abandon || Stopped(); });
                if (Stopped())
                    m_abandon = true;
                const int until = std::min(ready(), encoded + kEncodeRows);
                hold.unlock();
                if (until > encoded) {
                    if (!encoder.WriteRows(canvas.ptr(encoded), canvas.step, static_cast<std::uint32_t>(until - encoded)))
                        Fail({Outcome::kFailed, {}, -1, "the encoder failed"});
                    encoded = until;
                }
                Progress(share());
                hold.lock();
            }
            m_abandon = m_abandon || encoded < rows;
            changed.notify_all();
        }
        if (Stopped())
            return {Outcome::kStopped, {}, -1, {}};
        if (m_failure)
            return *m_failure;
        RenderResult result{Outcome::kDone, encoder.Finish(), -1, {}};
        if (result.jpeg.empty())
            return {Outcome::kFailed, {}, -1, "the encoder failed"};
        Progress(1.0);
        return result;
    }

    RenderResult Unreadable(std::size_t photo, const std::string& how) const
    {
        return {Outcome::kPhotoUnreadable, {}, static_cast<int>(photo), m_paths[photo] + " " + how};
    }

    const Project& m_project;
    const std::vector<std::string>& m_paths;
    const RenderSettings& m_settings;
    PixelRect m_crop;
    SeamCanvas m_seams;
    std::vector<PhotoPlan> m_photos;
    std::vector<std::mutex> m_decoding;  // each photo's, while it is decoded or freed
    std::mutex m_lock;
    std::optional<RenderResult> m_failure;
    std::atomic<bool> m_abandon = false;
};

}  // namespace

std::uint64_t RenderMemory(const Project& project)
{
    const PixelRect& crop = project.panorama.crop;
    const SeamCanvas seams(crop);
    const int bands = RenderSettings().bands;
    const auto tiles = Tiles(crop, bands);
    // Which photos each tile takes a part of: at most those it sees, as seams are not found yet.
    std::vector<std::vector<bool>> takes(tiles.size(), std::vector<bool>(project.photos.size()));
    for (std::size_t i = 0; i < project.photos.size(); ++i) {
        const PhotoParameters& photo = project.photos[i];
        const PhotoGeometry geometry(project.panorama, photo);
        const auto mapping = seams.Mapping(geometry, 1, 1);
        for (std::size_t k = 0; k < tiles.size(); ++k) {
            const PixelRect near = seams.OnSeams(Reaching(tiles[k].region, bands));
            takes[k][i] = near.Width() > 0 && CoveredBox(mapping, photo.width, photo.height, near);
        }
    }
    // The photos of any tiles under way at once, and the workers' tiles.
    double photos = 0, tile = 0;
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        const auto& region = tiles[k].region;
        tile = std::max(tile, static_cast<double>(region.Width()) * region.Height());
        double held = 0;
        for (std::size_t i = 0; i < project.photos.size(); ++i) {
            for (std::size_t under = k; under < std::min(tiles.size(), k + kWorkers); ++under) {
                if (takes[under][i]) {
                    held += 3.0 * project.photos[i].width * project.photos[i].height;
                    break;
                }
            }
        }
        photos = std::max(photos, held);
    }
    const double canvas = static_cast<double>(crop.Width()) * crop.Height();
    return static_cast<std::uint64_t>(kBaseBytes + kCanvasBytesPerPixel * canvas + photos + kWorkers * kTileBytesPerPixel * tile);
}

RenderResult Render(const Project& project, const std::vector<std::string>& photoPaths, const RenderSettings& settings)
{
    try {
        return PanoramaRender(project, photoPaths, settings).Run();
    } catch (const cv::Exception& error) {
        return {Outcome::kFailed, {}, -1, error.what()};
    } catch (const std::bad_alloc&) {
        return {Outcome::kFailed, {}, -1, "out of memory"};
    }
}

}  // namespace stitching
