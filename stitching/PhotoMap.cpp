#include "stitching/PhotoMap.h"

#include <algorithm>
#include <cmath>

namespace stitching {
namespace {

// Grid step of the exact points, pixels: a cell's bilinear points stay well within tolerance at
// this size in the projections drawn, and its six exact points cost a fortieth of mapping every
// pixel (at 8 pixels, a tenth, then 5 % of the render).
constexpr int kStep = 16;
// The grid step of a covered box: a photo's outline is smooth at this scale.
constexpr int kBoxStep = 8;
constexpr float kNowhere = -1e6f;

// Node positions of a grid over [begin, end): every `step` pixels, the last at end - 1.
std::vector<int> GridNodes(int begin, int end, int step)
{
    std::vector<int> nodes;
    for (int at = begin; at < end - 1; at += step)
        nodes.push_back(at);
    nodes.push_back(end - 1);
    return nodes;
}

}  // namespace

std::optional<PixelRect> CoveredBox(const PointMapping& mapping, int width, int height, const PixelRect& area)
{
    const auto xs = GridNodes(area.left, area.right, kBoxStep);
    const auto ys = GridNodes(area.top, area.bottom, kBoxStep);
    const int columns = static_cast<int>(xs.size());
    const int rows = static_cast<int>(ys.size());
    std::vector<char> inside(static_cast<std::size_t>(columns * rows));
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const auto point = mapping(xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(j)]);
            inside[static_cast<std::size_t>(j * columns + i)]
                = point && point->x > -1.5 && point->y > -1.5 && point->x < width + 0.5 && point->y < height + 0.5;
        }
    }
    // A node inside marks the cells around it, and their neighbours: the photo's outline is
    // smooth at this scale, so nothing of it lies further from a node inside.
    int left = columns, right = -1, top = rows, bottom = -1;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            if (!inside[static_cast<std::size_t>(j * columns + i)])
                continue;
            left = std::min(left, i - 2);
            right = std::max(right, i + 2);
            top = std::min(top, j - 2);
            bottom = std::max(bottom, j + 2);
        }
    }
    if (right < 0)
        return std::nullopt;
    const auto node = [](const std::vector<int>& nodes, int index) {
        return nodes[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(nodes.size()) - 1))];
    };
    return PixelRect{node(xs, left), node(ys, top), node(xs, right) + 1, node(ys, bottom) + 1};
}

cv::Mat PhotoPoints(const PointMapping& mapping, const PixelRect& region, double tolerance)
{
    cv::Mat points(region.Height(), region.Width(), CV_32FC2);
    const auto xs = GridNodes(region.left, region.right, kStep);
    const auto ys = GridNodes(region.top, region.bottom, kStep);
    const std::size_t columns = xs.size();
    std::vector<std::optional<PixelPoint>> nodes(columns * ys.size());
    for (std::size_t j = 0; j < ys.size(); ++j)
        for (std::size_t i = 0; i < columns; ++i)
            nodes[j * columns + i] = mapping(xs[i], ys[j]);

    const auto exact = [&](int x, int y) {
        const auto point = mapping(x, y);
        auto& out = points.at<cv::Vec2f>(y - region.top, x - region.left);
        out = point ? cv::Vec2f(static_cast<float>(point->x), static_cast<float>(point->y)) : cv::Vec2f(kNowhere, kNowhere);
    };
    // One node only: a region of a single pixel, row or column.
    const std::size_t cellColumns = std::max<std::size_t>(columns - 1, 1);
    const std::size_t cellRows = std::max<std::size_t>(ys.size() - 1, 1);
    for (std::size_t j = 0; j < cellRows; ++j) {
        for (std::size_t i = 0; i < cellColumns; ++i) {
            const int x0 = xs[i], y0 = ys[j];
            const int x1 = xs[std::min(i + 1, columns - 1)], y1 = ys[std::min(j + 1, ys.size() - 1)];
            // Cells own their top and left nodes' rows and columns; the last ones also the far side.
            const int xEnd = i + 1 == cellColumns ? x1 + 1 : x1;
            const int yEnd = j + 1 == cellRows ? y1 + 1 : y1;
            const auto& a = nodes[j * columns + i];
            const auto& b = nodes[j * columns + std::min(i + 1, columns - 1)];
            const auto& c = nodes[std::min(j + 1, ys.size() - 1) * columns + i];
            const auto& d = nodes[std::min(j + 1, ys.size() - 1) * columns + std::min(i + 1, columns - 1)];
            const double spanX = std::max(x1 - x0, 1), spanY = std::max(y1 - y0, 1);
            const auto bilinear = [&](double x, double y) {
                const double u = (x - x0) / spanX, v = (y - y0) / spanY;
                return PixelPoint{(1 - v) * ((1 - u) * a->x + u * b->x) + v * ((1 - u) * c->x + u * d->x),
                                  (1 - v) * ((1 - u) * a->y + u * b->y) + v * ((1 - u) * c->y + u * d->y)};
            };
            bool smooth = a && b && c && d;
            if (smooth) {
                const double probes[][2] = {{(x0 + x1) / 2.0, (y0 + y1) / 2.0}, {(x0 + x1) / 2.0, double(y0)},
                                            {double(x0), (y0 + y1) / 2.0}, {(x0 + x1) / 2.0, double(y1)},
                                            {double(x1), (y0 + y1) / 2.0}};
                for (const auto& probe : probes) {
                    const auto truth = mapping(probe[0], probe[1]);
                    const auto guess = bilinear(probe[0], probe[1]);
                    smooth = truth
                        && (truth->x - guess.x) * (truth->x - guess.x) + (truth->y - guess.y) * (truth->y - guess.y)
                            <= tolerance * tolerance;
                    if (!smooth)
                        break;
                }
            }
            for (int y = y0; y < yEnd; ++y) {
                if (!smooth) {
                    for (int x = x0; x < xEnd; ++x)
                        exact(x, y);
                    continue;
                }
                // Along the row, bilinear is linear: its ends, then a step a pixel.
                const PixelPoint start = bilinear(x0, y), end = bilinear(x0 + spanX, y);
                const double stepX = (end.x - start.x) / spanX, stepY = (end.y - start.y) / spanX;
                auto* row = points.ptr<cv::Vec2f>(y - region.top);
                for (int x = x0; x < xEnd; ++x) {
                    const double along = x - x0;
                    row[x - region.left] = cv::Vec2f(static_cast<float>(start.x + along * stepX), static_cast<float>(start.y + along * stepY));
                }
            }
        }
    }
    return points;
}

cv::Mat InsidePhoto(const cv::Mat& points, int width, int height)
{
    cv::Mat inside(points.size(), CV_8U);
    const float right = static_cast<float>(width) - 0.5f, bottom = static_cast<float>(height) - 0.5f;
    for (int y = 0; y < points.rows; ++y) {
        const auto* point = points.ptr<cv::Vec2f>(y);
        auto* out = inside.ptr<std::uint8_t>(y);
        for (int x = 0; x < points.cols; ++x)
            out[x] = point[x][0] >= -0.5f && point[x][1] >= -0.5f && point[x][0] <= right && point[x][1] <= bottom ? 255 : 0;
    }
    return inside;
}

}  // namespace stitching
