// `opencv_stitch OUT.jpg PHOTO...`: OpenCV's own stitcher in panorama mode, reading and writing the
// files, as the peer register_bench measures Quiltwise against.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/stitching.hpp>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.jpg PHOTO PHOTO...\n", argv[0]);
        return 2;
    }
    std::vector<cv::Mat> photos;
    for (int i = 2; i < argc; ++i) {
        photos.push_back(cv::imread(argv[i]));
        if (photos.back().empty()) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
    }
    cv::Mat panorama;
    const auto stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
    if (stitcher->stitch(photos, panorama) != cv::Stitcher::OK || !cv::imwrite(argv[1], panorama)) {
        std::fprintf(stderr, "%s: stitching failed\n", argv[0]);
        return 1;
    }
    std::printf("%d x %d\n", panorama.cols, panorama.rows);
    return 0;
}
