/*
 * Works out the user's base folders from the environment and the password database, and opens
 * folders one component at a time through held descriptors. The lookups yield plain strings;
 * OpenPrivateFolder turns such a string into a descriptor whose owner and mode were read with
 * fstat from that same descriptor. WalkTo leads to the base and may follow links, MeetsBaseRule
 * judges it, and the components below are then taken without links. UserRuntimeDir joins both
 * halves. Failure shows as an empty string, or as a closed descriptor with an errno value beside
 * it.
 */
#include "platform/UserFolders.h"

#include "platform/FileStore.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;
// As the kernel's own limit on links in one lookup.
constexpr int kMaxLinks = 40;

// The user's name, or "" (the reentrant lookup: thumbnails are stored from worker threads).
std::string UserName()
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown uid is no error to getpwuid_r: it returns 0 and leaves `found` null, so both are
    // tested.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    // The entry's strings live in `buffer`; the returned string copies the name before the buffer
    // goes.
    return found->pw_name;
}

// True when `gid` is the user's private group: his primary group, named as he is, with no one else
// in it. Such a group's write permission (a umask of 002) lets no one else in.
bool IsOwnGroup(gid_t gid)
{
    if (gid != getegid())
        return false;
    const std::string user = UserName();
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(65536);
    if (user.empty() || getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->gr_name || user != found->gr_name)
        return false;
    // An empty member list passes, and so does one that names only the user himself.
    for (char** member = found->gr_mem; member && *member; ++member) {
        if (user != *member)
            return false;
    }
    return true;
}

// Mode 0775 counts as writable by others when the group is a shared one, but not when it is the
// user's own; 0777 counts in either case.
bool OthersMayWrite(const struct stat& status)
{
    return (status.st_mode & S_IWOTH) || ((status.st_mode & S_IWGRP) && !IsOwnGroup(status.st_gid));
}

// A folder whose entries only root and the user can change: a link in it was put there by one of
// them.
bool Trusted(const struct stat& status)
{
    // The sticky bit does not help here: /tmp, root's with mode 1777, fails, so a link lying
    // directly in it is not followed.
    return (status.st_uid == 0 || status.st_uid == geteuid()) && !OthersMayWrite(status);
}

// Mode 0750 meets kOwn but not kPrivate (0750 & 077 leaves 050). For kShared, 1777 passes and 0777
// fails, because without the sticky bit anyone could rename or remove the user's entries.
bool MeetsBaseRule(const struct stat& status, BaseFolder rule)
{
    switch (rule) {
    case BaseFolder::kOwn: return status.st_uid == geteuid() && !OthersMayWrite(status);
    case BaseFolder::kPrivate: return status.st_uid == geteuid() && (status.st_mode & 077) == 0;
    case BaseFolder::kShared:
        return (status.st_uid == 0 || status.st_uid == geteuid())
            && (!(status.st_mode & S_IWOTH) || (status.st_mode & S_ISVTX));
    }
    return false;
}

// "/a//b/./c/" gives a, b, c. ".." is kept, since the callers treat it differently: WalkTo steps
// up, OpenPrivateFolder refuses it.
std::deque<std::string> Components(std::string_view path)
{
    std::deque<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return parts;
}

// The folder `name` in `at`, not through a link: readable where it may be, else a bare handle that
// still serves the *at calls on the way down.
int OpenFolderIn(int at, const std::string& name)
{
    const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 || errno != EACCES
        ? fd
        : openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Step {
    FileDescriptor fd;
    struct stat status { };
};

// The folders from "/" down to `path`, each held open; missing ones made 0700. Empty on failure,
// with the errno in `error`.
std::vector<Step> WalkTo(const std::string& path, int& error)
{
    std::vector<Step> chain;
    // Serves both the start of the walk and a restart at an absolute link target; clearing the
    // chain drops every folder held so far.
    const auto pushRoot = [&chain] {
        chain.clear();
        Step root{FileDescriptor(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
        if (root.fd.IsOpen() && fstat(root.fd.Get(), &root.status) == 0)
            chain.push_back(std::move(root));
        return !chain.empty();
    };
    if (!pushRoot()) {
        error = errno;
        return {};
    }
    std::deque<std::string> parts = Components(path);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == "..") {
            // Going up returns to the folder already held instead of opening ".." anew. At the
            // root it stays there, as the kernel does.
            if (chain.size() > 1)
                chain.pop_back();
            continue;
        }
        // A reference into `chain`, so it must not be used once pushRoot or push_back has run.
        const Step& current = chain.back();
        Step next{FileDescriptor(OpenFolderIn(current.fd.Get(), part))};
        if (!next.fd.IsOpen() && errno == ENOENT) {
            // EEXIST means someone else made the entry in the meantime; the second open decides
            // whether it will do.
            if (mkdirat(current.fd.Get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
                error = errno;
                return {};
            }
            next.fd = FileDescriptor(OpenFolderIn(current.fd.Get(), part));
        }
        if (!next.fd.IsOpen()) {
            const int openError = errno;
            struct stat entry { };
            // The errno of the failed open does not reliably tell a link from a plain file, so the
            // entry itself is examined. The errno is saved first because fstatat may overwrite it.
            if (fstatat(current.fd.Get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0
                || !S_ISLNK(entry.st_mode)) {
                error = openError == ELOOP ? ENOTDIR : openError;
                return {};
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length = readlinkat(current.fd.Get(), part.c_str(), target.data(), target.size());
            // The count covers the whole walk, so a link that leads back to itself ends here too:
            // the 40th link is followed, the 41st refused. readlinkat cuts off silently, hence a
            // completely filled buffer counts as too long.
            if (!Trusted(current.status) || ++links > kMaxLinks || length <= 0
                || static_cast<std::size_t>(length) >= target.size()) {
                error = EACCES;
                return {};
            }
            target.resize(static_cast<std::size_t>(length));
            // A relative target goes on from the folder that holds the link, which is still the
            // last in the chain.
            if (target.starts_with('/') && !pushRoot()) {
                error = errno;
                return {};
            }
            // The target's parts go before those still to come: in /a/l/c with l -> ../x, the
            // remaining c becomes .., x, c and the walk ends at /x/c. Missing folders of the
            // target are made like any others.
            std::deque<std::string> spliced = Components(target);
            parts.insert(parts.begin(), spliced.begin(), spliced.end());
            continue;
        }
        if (fstat(next.fd.Get(), &next.status) != 0) {
            error = errno;
            return {};
        }
        chain.push_back(std::move(next));
    }
    return chain;
}

// `value` of a user-dirs.dirs line `XDG_PICTURES_DIR="..."` with its escapes undone; "" when the line
// is not that or not in the file's form.
std::string PicturesValue(std::string_view line, const std::string& home)
{
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    if (!line.starts_with(kKey))
        return {};
    line.remove_prefix(kKey.size());
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size() && !closed; ++i) {
        // An escaped quote does not close the value. A backslash at the very end of the line is
        // taken as it is, but the value then lacks its closing quote and is dropped.
        if (line[i] == '\\' && i + 1 < line.size())
            value += line[++i];
        else if (line[i] == '"')
            closed = true;
        else
            value += line[i];
    }
    if (!closed)
        return {};
    // Cuts the five characters of "$HOME" and keeps the slash: with home /home/u, "$HOME/Pics"
    // becomes /home/u/Pics. "$HOMES/Pics" is left alone and fails the next test.
    if (value.starts_with("$HOME/") || value == "$HOME")
        value = home + value.substr(5);
    if (!value.starts_with('/') || value.find('\0') != std::string::npos)
        return {};
    // Without this, "$HOME/" would not compare equal to the home in ConfiguredPicturesFolder. A
    // lone "/" stays.
    while (value.size() > 1 && value.ends_with('/'))
        value.pop_back();
    return value;
}

}  // namespace

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

std::string XdgBaseFolder(XdgBase base)
{
    struct Rule {
        const char* variable;
        const char* belowHome;  // null: no fallback
    };
    // Indexed by the enumerator's value, so the rows must keep the order of XdgBase.
    static constexpr Rule kRules[] = {
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_RUNTIME_DIR", nullptr},
    };
    const Rule& rule = kRules[static_cast<int>(base)];
    if (const char* value = std::getenv(rule.variable); value && value[0] == '/')
        return value;
    if (!rule.belowHome)
        return {};
    const std::string home = HomeFolder();
    // An empty home is passed on as it is; appending to it would give a folder at the root, such
    // as "/.cache".
    return home.empty() ? home : home + rule.belowHome;
}

std::string ConfiguredPicturesFolder(std::string_view userDirs, const std::string& home)
{
    std::string pictures;
    while (!userDirs.empty()) {
        const std::size_t end = userDirs.find('\n');
        // Comments, other keys and malformed lines give "" and leave an earlier definition
        // standing.
        if (std::string value = PicturesValue(userDirs.substr(0, end), home); !value.empty())
            pictures = std::move(value);
        userDirs.remove_prefix(end == std::string_view::npos ? userDirs.size() : end + 1);
    }
    // Compared only after the last line, so a final definition as the home also cancels a folder
    // set before it.
    return pictures == home ? std::string() : pictures;
}

std::string ConfiguredPicturesFolder(FileStore& files)
{
    const std::string home = HomeFolder();
    const std::string config = XdgBaseFolder(XdgBase::kConfig);
    std::string userDirs;
    // The config folder can be known without a home, through its own variable, but "$HOME" could
    // not be expanded then.
    if (home.empty() || config.empty()
        || !files.ReadRegularFile(config + "/user-dirs.dirs", kMaxUserDirsBytes, userDirs))
        return {};
    return ConfiguredPicturesFolder(userDirs, home);
}

CheckedFolder OpenPrivateFolder(const std::string& base, std::string_view below, const FolderRules& rules)
{
    CheckedFolder folder;
    folder.path = base;
    // WalkTo starts at "/" whatever it is given, so a relative base would silently be taken from
    // the root.
    if (!base.starts_with('/')) {
        folder.error = EINVAL;
        return folder;
    }
    std::vector<Step> chain = WalkTo(base, folder.error);
    if (chain.empty())
        return folder;
    Step current = std::move(chain.back());
    chain.clear();
    if (!MeetsBaseRule(current.status, rules.base)) {
        folder.error = EACCES;
        return folder;
    }
    for (const std::string& part : Components(below)) {
        // ".." would lead out of the base that has just been checked.
        if (part == "..") {
            folder.error = EINVAL;
            return folder;
        }
        // Built from the base as given, with its links unresolved; a base of "/" gives "/x", not
        // "//x".
        folder.path += (folder.path.ends_with('/') ? "" : "/") + part;
        if (mkdirat(current.fd.Get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
            folder.error = errno;
            return folder;
        }
        // No O_PATH fallback as in OpenFolderIn: fchmod does not work on such a handle.
        Step next{FileDescriptor(
            openat(current.fd.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))};
        if (!next.fd.IsOpen() || fstat(next.fd.Get(), &next.status) != 0) {
            // A link is refused for what it is, not for what it points to.
            struct stat entry {};
            const int openError = errno;
            const bool link = fstatat(current.fd.Get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(entry.st_mode);
            folder.error = link ? EACCES : openError;
            return folder;
        }
        const bool loose
            = rules.tightenBelow ? (next.status.st_mode & 077) != 0 : OthersMayWrite(next.status);
        // The owner is tested first, so a folder of another user never reaches fchmod. With
        // tightenBelow a 0755 folder is put to 0700; without it 0755 passes untouched and 0777 is
        // refused.
        if (next.status.st_uid != geteuid()
            || (loose && (!rules.tightenBelow || fchmod(next.fd.Get(), 0700) != 0))) {
            folder.error = EACCES;
            return folder;
        }
        current = std::move(next);
    }
    // The base itself is handed out readable, so that its files can be listed and it can be synced.
    if (Components(below).empty()) {
        // Only WalkTo can have left an O_PATH handle, for a base the user may enter but not read;
        // folders below are opened readable anyway.
        const int flags = fcntl(current.fd.Get(), F_GETFL);
        if (flags < 0 || (flags & O_PATH)) {
            folder.error = EACCES;
            return folder;
        }
    }
    // The descriptor is set only here, so IsOpen() is true only when every check has passed.
    folder.fd = std::move(current.fd);
    return folder;
}

std::string UserRuntimeDir()
{
    if (const std::string xdg = XdgBaseFolder(XdgBase::kRuntime); !xdg.empty()) {
        // A variable that is set but names a folder failing kPrivate, say one with mode 0755,
        // leads on to the fallback.
        if (const CheckedFolder folder = OpenPrivateFolder(xdg, {}, {BaseFolder::kPrivate}); folder.IsOpen())
            return folder.path;
    }
    // For uid 1000 this is /tmp/vistaloom-1000. /tmp need only meet kShared; the folder in it
    // falls under the default tightenBelow, so a link or another user's folder of that name is
    // refused.
    const CheckedFolder fallback
        = OpenPrivateFolder("/tmp", "vistaloom-" + std::to_string(getuid()), {BaseFolder::kShared});
    return fallback.IsOpen() ? fallback.path : std::string();
}

}  // namespace platform
