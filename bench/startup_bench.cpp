// Start-up of the program against a bare Qt dialog built in the same tree: the time from the
// start of the process to its top-level window being mapped on a private Xvfb server, and the
// resident memory at that moment. The two run in interleaved pairs (the order swapping from pair
// to pair), and the medians and their ratios are printed from this one run.
//   startup_bench [--pairs N] [--program PATH]
// Needs Xvfb; 21 pairs unless told. --program measures another build of the program (an older
// one, say) against the same anchor.
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Each measurement spawns one executable, waits on an X connection for a window to be mapped,
// reads the process's figures from /proc and kills it. A map event is not checked against the
// process that caused it, so runs must follow one another on the shared connection, with old
// events discarded in between. Samples collect per subject and become medians only when no run
// failed.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// One run's figures, read while the process is still alive.
struct Sample {
    double milliseconds = 0;
    double residentMegabytes = 0;
    int sharedObjects = 0;
};

// The executable is started without arguments. The samples hold measured runs only, since main
// drops the result of the warm-up start.
struct Subject {
    const char* name;
    std::string executable;
    std::vector<Sample> samples;
};

// The first argument is also the path to execute, and posix_spawn does not search PATH, so it must
// be a full path. The given environment replaces the inherited one entirely. Returns -1 on
// failure; otherwise the caller has to pass the pid to Stop.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const posix_spawn_file_actions_t* actions = nullptr)
{
    // These pointers borrow from the caller's strings, which outlive the call. Both arrays need a
    // closing null pointer, as they carry no length.
    std::vector<char*> args;
    for (const std::string& argument : argv)
        args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& variable : environment)
        env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], actions, nullptr, args.data(), env.data()) != 0)
        return -1;
    return pid;
}

// SIGKILL cannot be caught, so the process does no work of its own on the way out, and the wait
// reaps it. The pid must be a real child: kill with -1 would signal every process the user may
// signal.
void Stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Starts Xvfb on a free display; returns its pid and the display name.
std::optional<std::pair<pid_t, std::string>> StartXvfb()
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server inherits the write end as descriptor 3, the number given to -displayfd, and
    // reports there the display it picked.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    const pid_t pid = Spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "480x640x24", "-nolisten",
                             "tcp", "-noreset"},
                            environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, a server that exits early makes the read below return 0
    // instead of leaving it to wait out the timeout.
    close(pipeEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        return std::nullopt;
    }
    std::string number;
    char byte = 0;
    pollfd entry{pipeEnds[0], POLLIN, 0};
    // Collects digits up to the newline: "99\n" gives display ":99". The ten seconds apply to each
    // byte awaited, not to the whole number.
    while (poll(&entry, 1, 10000) == 1 && read(pipeEnds[0], &byte, 1) == 1 && byte != '\n')
        number.push_back(byte);
    close(pipeEnds[0]);
    // No digit came before a timeout or end of file. The caller gets no pid in this case, so the
    // server is stopped here.
    if (number.empty()) {
        Stop(pid);
        return std::nullopt;
    }
    return std::make_pair(pid, ":" + number);
}

// For a line "VmRSS:   51200 kB", strtod starts after the six-character label, skips the blanks
// and stops at the unit: 51200 / 1024 = 50. Gives 0 when the file or the line is absent.
double ResidentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// A library usually appears on several lines, one per mapped segment, so the set of paths counts
// it once. Searching for ".so" anywhere in the path also accepts versioned names such as
// libc.so.6.
int SharedObjects(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> objects;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            objects.insert(line.substr(path));
    }
    return static_cast<int>(objects.size());
}

// Owns the connection, hence no copying: a second destructor would disconnect it again.
class Display {
public:
    explicit Display(const std::string& name) : m_pConnection(xcb_connect(name.c_str(), nullptr))
    {
        // xcb_connect returns a connection object even on failure, so this check and the
        // destructor's disconnect are both valid then.
        if (xcb_connection_has_error(m_pConnection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_pConnection)).data;
        // On the root window this mask reports the mapping of its direct children, which is what
        // top-level windows are.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_pConnection, screen->root, XCB_CW_EVENT_MASK, &mask);
        // Requests wait in a client-side buffer; the flush sends the event selection to the
        // server.
        xcb_flush(m_pConnection);
        m_bReady = true;
    }
    ~Display() { xcb_disconnect(m_pConnection); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool Ready() const { return m_bReady; }

    // Waits for a top-level window (not an override-redirect popup) to be mapped.
    bool WaitForMappedWindow(Clock::time_point deadline)
    {
        const int descriptor = xcb_get_file_descriptor(m_pConnection);
        for (;;) {
            // The queue is emptied before polling because xcb may already have read events off the
            // socket, and poll would not report those.
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_pConnection)) {
                // The mask strips the top bit, which marks events that another client sent.
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                                    && !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
                std::free(event);
                if (mapped)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms || xcb_connection_has_error(m_pConnection))
                return false;
            // The result of poll does not matter: data, timeout and interruption all lead back to
            // the queue and the deadline check.
            pollfd entry{descriptor, POLLIN, 0};
            poll(&entry, 1, static_cast<int>(left.count()));
        }
    }

    // Forgets the events of the previous run (its windows going away).
    void Discard()
    {
        // A round trip, so that every event already sent has arrived.
        std::free(xcb_get_input_focus_reply(m_pConnection, xcb_get_input_focus(m_pConnection), nullptr));
        // A map event left over here would end the next wait at once.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_pConnection))
            std::free(event);
    }

private:
    xcb_connection_t* m_pConnection;
    bool m_bReady = false;
};

// The clock starts before the spawn, so process creation counts. Gives nothing when the spawn
// fails or no window appears within 20 seconds.
std::optional<Sample> Measure(const Subject& subject, Display& display, const std::vector<std::string>& environment)
{
    display.Discard();
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn({subject.executable}, environment);
    if (pid < 0)
        return std::nullopt;
    if (!display.WaitForMappedWindow(start + 20s)) {
        Stop(pid);
        return std::nullopt;
    }
    Sample sample;
    // The time is taken first, so that reading /proc does not add to it; the other figures need
    // the process alive, so Stop comes last.
    sample.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    sample.residentMegabytes = ResidentMegabytes(pid);
    sample.sharedObjects = SharedObjects(pid);
    Stop(pid);
    return sample;
}

// Needs at least one sample. The values 10, 40, 20, 30 sort to a middle index of 2 and give (20 +
// 30) / 2 = 25; an odd count takes the middle value itself.
template <typename Field>
double Median(const std::vector<Sample>& samples, Field field)
{
    std::vector<double> values;
    for (const Sample& sample : samples)
        values.push_back(static_cast<double>(field(sample)));
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    int pairs = 21;
    fs::path programExecutable = VISTALOOM_EXE;
    // Stopping one short of the end guarantees that a value follows each option compared. A pair
    // count that is not a number becomes 0 and is raised to 1.
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "--pairs") == 0)
            pairs = std::max(1, std::atoi(argv[index + 1]));
        else if (std::strcmp(argv[index], "--program") == 0)
            programExecutable = argv[index + 1];
    }

    // The program keeps one instance per path and user: a copy of its own, with a runtime folder
    // of its own, and no settings file, so that nothing is written.
    char folderTemplate[] = "/tmp/vistaloom-startup-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("startup_bench: mkdtemp");
        return 1;
    }
    // mkdtemp has by now replaced the X's in the array with the real name.
    const fs::path folder = folderTemplate;
    fs::create_directory(folder / "program");
    fs::create_directory(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::error_code error;
    fs::copy_file(programExecutable, folder / "program" / "vistaloom", error);
    if (error) {
        std::fprintf(stderr, "startup_bench: cannot copy %s: %s\n", programExecutable.c_str(),
                     error.message().c_str());
        fs::remove_all(folder);
        return 1;
    }

    const auto server = StartXvfb();
    if (!server) {
        std::fputs("startup_bench: cannot start Xvfb (install the xvfb package)\n", stderr);
        fs::remove_all(folder);
        return 1;
    }
    // Stays a failure until the figures have been printed.
    int status = 1;
    {
        // The inner scope closes this connection before the server is stopped.
        Display display(server->second);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable = *entry;
            // Each name includes its equals sign, so only that exact variable is dropped, not one
            // whose name merely starts the same.
            const auto replaced = [&](const char* name) { return variable.rfind(name, 0) == 0; };
            if (!replaced("DISPLAY=") && !replaced("WAYLAND_DISPLAY=") && !replaced("QT_QPA_PLATFORM=")
                && !replaced("XDG_RUNTIME_DIR="))
                environment.push_back(variable);
        }
        environment.push_back("DISPLAY=" + server->second);
        environment.push_back("QT_QPA_PLATFORM=xcb");
        environment.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());

        Subject program{"vistaloom", (folder / "program" / "vistaloom").string(), {}};
        Subject anchor{"bare dialog", BARE_DIALOG_EXE, {}};
        // Once this is true, the short-circuit below skips the remaining starts and the pair loop
        // does not run.
        bool failed = !display.Ready();
        // One unmeasured start of each fills the caches.
        for (Subject* subject : {&program, &anchor})
            failed = failed || !Measure(*subject, display, environment);
        for (int pair = 0; pair < pairs && !failed; ++pair) {
            // Even pairs start with the program and odd ones with the anchor, so neither always
            // profits from going second.
            Subject* first = pair % 2 ? &anchor : &program;
            Subject* second = pair % 2 ? &program : &anchor;
            for (Subject* subject : {first, second}) {
                const auto sample = Measure(*subject, display, environment);
                if (!sample) {
                    std::fprintf(stderr, "startup_bench: %s never mapped a window\n", subject->name);
                    failed = true;
                    break;
                }
                subject->samples.push_back(*sample);
            }
        }
        if (!failed) {
            std::printf("Start to main window mapped (Xvfb), medians of %d interleaved pairs:\n", pairs);
            for (const Subject* subject : {&program, &anchor}) {
                std::printf("  %-12s %8.1f ms  %6.1f MB resident  %3.0f shared objects\n", subject->name,
                            Median(subject->samples, [](const Sample& s) { return s.milliseconds; }),
                            Median(subject->samples, [](const Sample& s) { return s.residentMegabytes; }),
                            Median(subject->samples, [](const Sample& s) { return s.sharedObjects; }));
            }
            // Divides the program's median by the anchor's: 220 ms against 200 ms prints as 1.10x.
            const auto ratio = [&](auto field) {
                return Median(program.samples, field) / Median(anchor.samples, field);
            };
            std::printf("  ratio        %8.2fx time  %6.2fx memory (goal: at most 1.10x each)\n",
                        ratio([](const Sample& s) { return s.milliseconds; }),
                        ratio([](const Sample& s) { return s.residentMegabytes; }));
            status = 0;
        }
    }
    // Reached after success and failed measurements alike, so neither the server nor the folder is
    // left behind.
    Stop(server->first);
    fs::remove_all(folder);
    return status;
}
