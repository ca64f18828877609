#include "stitching/Renderer.h"

#include "codecs/JpegEncoder.h"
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
#include <numbers>
#include <thread>

namespace stitching {
namespace {

using Outcome = RenderResult::Outcome;

// Seams are found on a canvas of about this many pixels: they follow the picture's large shapes,
// and the blend hides their steps.
constexpr double kSeamPixels = 0.25e6;
// Both cores blend, each a strip of the canvas at a time.
constexpr int kWorkers = 2;
// Libraries, tables and the encoded file.
constexpr double kBaseBytes = 96.0 * (1 << 20);
// What a worker holds per pixel of its strip: the blender's pyramids of 16-bit colour and weights
// (a third more than the strip) and its result, and a photo's part in the strip while it is fed.
constexpr double kStripBytesPerPixel = 30.0;
// A strip's share of the canvas and of the fixed allowance.
constexpr double kStripBudgetPerCanvasPixel = 8.0;
constexpr double kStripBudgetBase = 96.0 * (1 << 20);
// Where the panorama's share of progress goes.
constexpr double kSeamShare = 0.15;
constexpr double kDecodeShare = 0.1;

double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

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

struct Strip {
    PixelRect core;  // the rows it gives the panorama
    PixelRect region;  // the rows it blends: the core and the margin its pyramid reaches into
};

int Margin(int bands)
{
    // The blender keeps three times the coarsest band's step of border around what it is fed.
    return 3 << bands;
}

std::vector<Strip> Strips(const PixelRect& crop, int bands)
{
    const double canvas = static_cast<double>(crop.Width()) * crop.Height();
    const double stripPixels
        = (kStripBudgetPerCanvasPixel * canvas + kStripBudgetBase) / (kWorkers * kStripBytesPerPixel);
    const int margin = Margin(bands);
    const int rows = std::max(static_cast<int>(stripPixels / crop.Width()) - 2 * margin, 64);
    std::vector<Strip> strips;
    for (int top = crop.top; top < crop.bottom; top += rows) {
        Strip strip;
        strip.core = {crop.left, top, crop.right, std::min(top + rows, crop.bottom)};
        strip.region = {crop.left, std::max(crop.top, top - margin), crop.right,
                        std::min(crop.bottom, strip.core.bottom + margin)};
        strips.push_back(strip);
    }
    return strips;
}

// Threads that all end before the function returns.
template <typename Work>
void OnWorkers(int count, const Work& work)
{
    std::vector<std::jthread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&work, i] { work(i); });
}

// One photo as the render sees it.
struct PhotoPlan {
    PhotoGeometry geometry;
    Photometry photometry;
    PixelRect seamBox;  // on the seam canvas; empty when the photo is not in the crop
    cv::Mat seamMask;  // CV_8U, seamBox-sized: where the photo wins
    PixelRect box;  // on the panorama
    RgbImage photo;  // decoded in full
    cv::Mat pixels;  // photo's pixels
    bool upright = true;  // whether the project takes the photo turned by its EXIF Orientation
};

class PanoramaRender {
public:
    PanoramaRender(const Project& project, const std::vector<std::string>& paths, const RenderSettings& settings)
        : m_project(project)
        , m_paths(paths)
        , m_settings(settings)
        , m_crop(project.panorama.crop)
    {
        for (const auto& photo : project.photos)
            m_photos.push_back({PhotoGeometry(project.panorama, photo), Photometry(project.panorama, photo), {}, {}, {}, {}, {}, true});
        const double canvas = static_cast<double>(m_crop.Width()) * m_crop.Height();
        const double scale = std::min(1.0, std::sqrt(kSeamPixels / canvas));
        m_seamWidth = std::max(1, static_cast<int>(std::lround(m_crop.Width() * scale)));
        m_seamHeight = std::max(1, static_cast<int>(std::lround(m_crop.Height() * scale)));
        m_seamScaleX = static_cast<double>(m_seamWidth) / m_crop.Width();
        m_seamScaleY = static_cast<double>(m_seamHeight) / m_crop.Height();
    }

    RenderResult Run()
    {
        if (m_paths.size() != m_project.photos.size())
            return {Outcome::kFailed, {}, -1, "the project and the job name different photos"};
        if (auto failed = FindSeams())
            return *failed;
        if (auto failed = DecodePhotos())
            return *failed;
        return Blend();
    }

private:
    bool Stopped() const { return m_settings.stop && m_settings.stop->load(std::memory_order_relaxed); }
    // Stopped, or another strip failed.
    bool Halted() const { return Stopped() || m_abandon; }

    void Progress(double done) const
    {
        if (m_settings.progress)
            m_settings.progress(done);
    }

    // The photo's point seen at a pixel of the seam canvas, in the photo decoded at `scaleX` x
    // `scaleY` of its size.
    PointMapping SeamMapping(const PhotoPlan& plan, double scaleX, double scaleY) const
    {
        return [this, &plan, scaleX, scaleY](double x, double y) -> std::optional<PixelPoint> {
            const auto point = plan.geometry.ToPhoto(m_crop.left + (x + 0.5) / m_seamScaleX - 0.5,
                                                     m_crop.top + (y + 0.5) / m_seamScaleY - 0.5);
            if (!point)
                return std::nullopt;
            return PixelPoint{(point->x + 0.5) * scaleX - 0.5, (point->y + 0.5) * scaleY - 0.5};
        };
    }

    std::optional<RenderResult> FindSeams()
    {
        std::vector<cv::UMat> images, masks;
        std::vector<cv::Point> corners;
        std::vector<std::size_t> placed;
        const PixelRect canvas{0, 0, m_seamWidth, m_seamHeight};
        for (std::size_t i = 0; i < m_photos.size(); ++i) {
            if (Stopped())
                return RenderResult{Outcome::kStopped, {}, -1, {}};
            PhotoPlan& plan = m_photos[i];
            const PhotoParameters& parameters = m_project.photos[i];
            // A decode with a pixel for each of the seam canvas, and not many more.
            const double needed = std::min(1.0, m_seamScaleX / PhotoPixelsPerPanoramaPixel(m_project.panorama, parameters));
            PhotoReadOptions options;
            options.targetPixels = std::max<std::uint64_t>(
                1, static_cast<std::uint64_t>(needed * needed * parameters.width * parameters.height));
            options.stop = m_settings.stop;
            Photo read = ReadPhoto(m_paths[i], options);
            // pto_gen keeps a photo turned by its EXIF Orientation at its stored size and turns it
            // by its roll instead.
            if (read.status == PhotoStatus::kRead && read.info.storedWidth == parameters.width
                && read.info.storedHeight == parameters.height && read.info.exif.orientation >= 2) {
                plan.upright = false;
                options.upright = false;
                read = ReadPhoto(m_paths[i], options);
            }
            if (read.status == PhotoStatus::kStopped)
                return RenderResult{Outcome::kStopped, {}, -1, {}};
            if (read.status != PhotoStatus::kRead || read.image.Empty())
                return Unreadable(i, "does not decode");
            const bool fits = plan.upright ? read.info.width == parameters.width && read.info.height == parameters.height
                                           : read.info.storedWidth == parameters.width && read.info.storedHeight == parameters.height;
            if (!fits)
                return Unreadable(i, "is not of the project's size");
            const cv::Mat small(read.image.height, read.image.width, CV_8UC3, const_cast<std::uint8_t*>(read.image.pixels.data()));
            const double scaleX = static_cast<double>(small.cols) / parameters.width;
            const double scaleY = static_cast<double>(small.rows) / parameters.height;
            const auto mapping = SeamMapping(plan, scaleX, scaleY);
            const auto box = CoveredBox(mapping, small.cols, small.rows, canvas);
            Progress(kSeamShare * 0.8 * (i + 1) / m_photos.size());
            if (!box)
                continue;
            const cv::Mat points = PhotoPoints(mapping, *box, 0.25);
            cv::Mat warped;
            cv::remap(small, warped, points, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            plan.photometry.Apply(warped, points, scaleX);
            cv::Mat colour;
            warped.convertTo(colour, CV_32F);
            images.push_back(colour.getUMat(cv::ACCESS_READ).clone());
            masks.push_back(InsidePhoto(points, small.cols, small.rows).getUMat(cv::ACCESS_READ).clone());
            corners.emplace_back(box->left, box->top);
            plan.seamBox = *box;
            placed.push_back(i);
        }
        if (placed.empty())
            return RenderResult{Outcome::kFailed, {}, -1, "no photo lies in the crop"};
        // Dynamic programming along colour and gradient differences: 0.1 s here where a graph cut
        // of the same canvas took 14 s (four photos, a quarter megapixel).
        cv::detail::DpSeamFinder(cv::detail::DpSeamFinder::COLOR_GRAD).find(images, corners, masks);
        for (std::size_t k = 0; k < placed.size(); ++k) {
            // A pixel more on either side of a seam: the blend weighs both photos there.
            cv::dilate(masks[k].getMat(cv::ACCESS_READ), m_photos[placed[k]].seamMask, cv::Mat());
            PhotoPlan& plan = m_photos[placed[k]];
            const double marginX = 2 / m_seamScaleX + 16, marginY = 2 / m_seamScaleY + 16;
            plan.box = Intersection(
                m_crop,
                {m_crop.left + static_cast<int>(std::floor(plan.seamBox.left / m_seamScaleX - marginX)),
                 m_crop.top + static_cast<int>(std::floor(plan.seamBox.top / m_seamScaleY - marginY)),
                 m_crop.left + static_cast<int>(std::ceil(plan.seamBox.right / m_seamScaleX + marginX)),
                 m_crop.top + static_cast<int>(std::ceil(plan.seamBox.bottom / m_seamScaleY + marginY))});
        }
        Progress(kSeamShare);
        return std::nullopt;
    }

    std::optional<RenderResult> DecodePhotos()
    {
        std::mutex lock;
        std::optional<RenderResult> failure;
        std::atomic<std::size_t> next = 0;
        OnWorkers(kWorkers, [&](int) {
            for (std::size_t i = next++; i < m_photos.size(); i = next++) {
                if (m_photos[i].box.Width() == 0)
                    continue;
                PhotoReadOptions options;
                options.stop = m_settings.stop;
                options.upright = m_photos[i].upright;
                Photo read = ReadPhoto(m_paths[i], options);
                const std::lock_guard hold(lock);
                if (failure)
                    return;
                if (read.status == PhotoStatus::kStopped)
                    failure = RenderResult{Outcome::kStopped, {}, -1, {}};
                else if (read.status != PhotoStatus::kRead || read.image.Empty())
                    failure = Unreadable(i, "does not decode");
                else if (read.image.width != m_project.photos[i].width || read.image.height != m_project.photos[i].height)
                    failure = Unreadable(i, "is not of the project's size");
                if (failure)
                    return;
                PhotoPlan& plan = m_photos[i];
                plan.photo = std::move(read.image);
                plan.pixels = cv::Mat(plan.photo.height, plan.photo.width, CV_8UC3, plan.photo.pixels.data());
            }
        });
        Progress(kSeamShare + kDecodeShare);
        return failure;
    }

    // The photo's seam mask for `part` of the panorama, at full size.
    cv::Mat SeamMaskAt(const PhotoPlan& plan, const PixelRect& part) const
    {
        const cv::Matx23d toSeam(m_seamScaleX, 0, (part.left - m_crop.left + 0.5) * m_seamScaleX - 0.5 - plan.seamBox.left,
                                 0, m_seamScaleY, (part.top - m_crop.top + 0.5) * m_seamScaleY - 0.5 - plan.seamBox.top);
        cv::Mat mask;
        cv::warpAffine(plan.seamMask, mask, toSeam, cv::Size(part.Width(), part.Height()),
                       cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
        cv::threshold(mask, mask, 127, 255, cv::THRESH_BINARY);
        return mask;
    }

    // Blends `strip`, or nothing when stopped: its core's rows, 8-bit RGB.
    std::optional<cv::Mat> BlendStrip(const Strip& strip, std::atomic<int>& feeds)
    {
        cv::detail::MultiBandBlender blender(false, m_settings.bands, CV_32F);
        blender.prepare(ToRect(strip.region));
        for (std::size_t i = 0; i < m_photos.size(); ++i) {
            if (Halted())
                return std::nullopt;
            const PhotoPlan& plan = m_photos[i];
            const PixelRect part = Intersection(plan.box, strip.region);
            if (part.Width() == 0)
                continue;
            const PhotoParameters& parameters = m_project.photos[i];
            const cv::Mat points = PhotoPoints(
                [&plan](double x, double y) { return plan.geometry.ToPhoto(x, y); }, part);
            cv::Mat mask = InsidePhoto(points, parameters.width, parameters.height);
            cv::bitwise_and(mask, SeamMaskAt(plan, part), mask);
            if (cv::countNonZero(mask) == 0)
                continue;
            cv::Mat warped;
            // Cubic, as nona's default: bilinear looked soft at 100 %.
            cv::remap(plan.pixels, warped, points, cv::noArray(), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
            plan.photometry.Apply(warped, points, 1.0);
            blender.feed(warped, mask, cv::Point(part.left, part.top));
            ++feeds;
        }
        if (Halted())
            return std::nullopt;
        cv::Mat blended, covered;
        blender.blend(blended, covered);
        cv::Mat core;
        blended(cv::Rect(0, strip.core.top - strip.region.top, strip.core.Width(), strip.core.Height())).convertTo(core, CV_8U);
        ++feeds;
        return core;
    }

    RenderResult Blend()
    {
        const auto strips = Strips(m_crop, m_settings.bands);
        int work = static_cast<int>(strips.size());
        for (const auto& strip : strips)
            for (const auto& plan : m_photos)
                work += Intersection(plan.box, strip.region).Width() > 0;

        codecs::JpegEncoder encoder(static_cast<std::uint32_t>(m_crop.Width()), static_cast<std::uint32_t>(m_crop.Height()),
                                    m_settings.quality);
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::optional<cv::Mat>> done(strips.size());
        std::vector<bool> finished(strips.size(), false);
        std::string failure;
        std::atomic<int> feeds = 0;
        std::size_t encoded = 0;
        bool encodeFailed = false;

        const auto blendStrips = [&](std::size_t first) {
            for (std::size_t k = first; k < strips.size(); k += kWorkers) {
                {
                    // At most one strip ahead of the encoder per worker: memory stays bounded.
                    std::unique_lock hold(lock);
                    changed.wait(hold, [&] { return k < encoded + kWorkers || m_abandon; });
                    if (m_abandon)
                        return;
                }
                std::optional<cv::Mat> rows;
                try {
                    rows = BlendStrip(strips[k], feeds);
                } catch (const cv::Exception& error) {
                    const std::lock_guard hold(lock);
                    failure = error.what();
                } catch (const std::bad_alloc&) {
                    const std::lock_guard hold(lock);
                    failure = "out of memory";
                }
                const std::lock_guard hold(lock);
                done[k] = std::move(rows);
                finished[k] = true;
                changed.notify_all();
                if (!done[k])
                    return;
            }
        };
        {
            std::vector<std::jthread> workers;
            for (std::size_t first = 0; first < kWorkers; ++first)
                workers.emplace_back(blendStrips, first);
            // This thread encodes the strips in order as they come, and tells the progress.
            std::unique_lock hold(lock);
            while (encoded < strips.size() && !m_abandon) {
                changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return finished[encoded] || Stopped(); });
                hold.unlock();
                Progress(kSeamShare + kDecodeShare + (1 - kSeamShare - kDecodeShare) * feeds.load() / work);
                hold.lock();
                if (Stopped()) {
                    m_abandon = true;
                    break;
                }
                if (!finished[encoded])
                    continue;
                std::optional<cv::Mat> rows = std::move(done[encoded]);
                done[encoded].reset();
                if (!rows) {
                    m_abandon = true;
                    break;
                }
                hold.unlock();
                const bool written = encoder.WriteRows(rows->data, rows->step, static_cast<std::uint32_t>(rows->rows));
                rows.reset();
                hold.lock();
                if (!written) {
                    encodeFailed = true;
                    m_abandon = true;
                    break;
                }
                ++encoded;
                changed.notify_all();
            }
            changed.notify_all();
        }
        if (Stopped())
            return {Outcome::kStopped, {}, -1, {}};
        if (!failure.empty())
            return {Outcome::kFailed, {}, -1, failure};
        if (encodeFailed || encoded != strips.size())
            return {Outcome::kFailed, {}, -1, "the encoder failed"};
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
    std::vector<PhotoPlan> m_photos;
    int m_seamWidth = 0;
    int m_seamHeight = 0;
    double m_seamScaleX = 1;
    double m_seamScaleY = 1;
    std::atomic<bool> m_abandon = false;
};

}  // namespace

std::uint64_t RenderMemory(const Project& project)
{
    double photos = 0;
    for (const auto& photo : project.photos)
        photos += 3.0 * photo.width * photo.height;
    const PixelRect& crop = project.panorama.crop;
    const double canvas = static_cast<double>(crop.Width()) * crop.Height();
    const double strips = kStripBudgetPerCanvasPixel * canvas + kStripBudgetBase;
    return static_cast<std::uint64_t>(kBaseBytes + photos + strips);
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
