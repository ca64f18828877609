// `register_project OUT.pto PHOTO...`: the registration Quiltwise runs in process (photos read,
// features, matches, the project with its control points), alone, for register_bench.
#include "stitching/Project.h"
#include "stitching/Registration.h"

#include <cstdio>
#include <fstream>

// Registers the photos in one call, then pairs each path with its size and field of view and
// writes these with the match graph as project text.
int main(int argc, char** argv)
{
    // The program name, the output and two photos make four, the fewest a pair needs.
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.pto PHOTO PHOTO...\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> paths(argv + 2, argv + argc);
    stitching::RegistrationOptions options;
    if (const char* kind = std::getenv("REGISTER_FEATURES")) {
        const std::string name = kind;
        // Only the exact text "orb" selects ORB; an empty or misspelled value gives AKAZE, and an
        // unset variable keeps the options' default.
        options.features = name == "orb" ? stitching::FeatureKind::kOrb : stitching::FeatureKind::kAkaze;
    }
    const stitching::Registration found = stitching::Register(paths, options);
    if (found.status != stitching::RegistrationStatus::kDone) {
        // The index counts from zero, so 0 prints as photo 1, the first PHOTO argument.
        std::fprintf(stderr, "%s: photo %d could not be read\n", argv[0], found.photo + 1);
        return 1;
    }
    std::vector<stitching::ProjectPhoto> photos;
    std::size_t points = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Relies on the results being in the order of the paths.
        const auto& info = found.photos[i];
        photos.push_back({paths[i], info.width, info.height,
                          stitching::FieldOfView(info).value_or(stitching::DefaultFieldOfView(info.width, info.height))});
    }
    for (const auto& pair : found.graph.Pairs())
        points += pair.points.size();
    // The temporary stream closes as this statement ends, before the totals are printed.
    std::ofstream(argv[1]) << stitching::ProjectText(photos, found.graph);
    std::printf("%zu pairs, %zu control points\n", found.graph.Pairs().size(), points);
    return 0;
}
