/*
 * Turns caller-supplied names into paths, tests where they lead, and moves a finished file to its
 * final name. InsideRoots compares whole path components and expects a path already resolved, as
 * ResolvedPath returns it. PlaceNewFile tries the strictest way of naming a file first and falls
 * back step by step when the file system lacks it. RemoveDeadBuilds clears what interrupted
 * creates left beside a target, telling them by the process id in their names.
 */
#include "platform/btrieve/file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/btrieve/btrieve.h"

namespace dz::btr {

namespace fs = std::filesystem;

namespace {

// statfs f_type of the file systems whose locks or shared memory span several
// machines, or whose mmap cannot be trusted to be shared (FUSE).
constexpr unsigned long kNetworkTypes[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x73757245,  // Coda
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
    0x0BD00BD0,  // Lustre
    0x564C,      // NCP
    0x13661366,  // OrangeFS
};

// Makes a rename or link in the folder durable; a failure here is ignored, as the file already has
// its name.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int16_t Refuse(const std::string& built) {
    ::unlink(built.c_str());
    return status::kFileExists;
}

}  // namespace

std::string PathFromKeyBuffer(const uint8_t* key, uint8_t length) {
    if (!key) return {};
    // The search stops at `length`, so a buffer without a zero byte is taken whole.
    const void* zero = std::memchr(key, 0, length);
    const size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - key) : size_t(length);
    std::string path(reinterpret_cast<const char*>(key), n);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    return path;
}

std::string NormalPath(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    return ec ? std::string() : abs.lexically_normal().string();
}

std::string ResolvedPath(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    if (ec) return {};
    const fs::path resolved = fs::weakly_canonical(abs, ec);
    if (ec) return abs.lexically_normal().string();
    return resolved.string();
}

bool InsideRoots(const std::string& resolved, const std::vector<std::string>& roots) {
    if (resolved.empty()) return false;
    const fs::path p(resolved);
    for (const std::string& root : roots) {
        std::error_code ec;
        // A root that cannot be resolved, such as a missing folder, is skipped and admits nothing.
        const fs::path r = fs::canonical(root, ec);
        if (ec) continue;
        auto pi = p.begin();
        bool prefix = true;
        // Compared name by name, not as text: root /data admits /data/a but not /database/a.
        for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
            // A root given with a final "/" ends in an empty name.
            if (ri->empty()) break;
            if (pi == p.end() || *pi != *ri) {
                prefix = false;
                break;
            }
        }
        // A name must remain after the root's own, so the root itself does not count as inside.
        if (prefix && pi != p.end() && !pi->empty()) return true;
    }
    return false;
}

void RemoveDeadBuilds(const std::string& target) {
    const fs::path t(target);
    const std::string prefix = t.filename().string() + ".dzcreate-";
    std::error_code ec;
    // With `ec` given, a folder that cannot be opened yields an empty iteration instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(t.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // <target>.dzcreate-<pid>-<n>, maybe with a journal's suffix.
        const char* digits = name.c_str() + prefix.size();
        char* end = nullptr;
        // For "<prefix>412-3" this reads 412 and stops at the "-". Zero and negative numbers are
        // dropped because kill would take them for process groups; signal 0 below sends nothing
        // and only asks whether the process exists.
        const long pid = std::strtol(digits, &end, 10);
        if (end == digits || pid <= 0 || *end != '-') continue;
        // A process that still lives may be building the file right now.
        if (pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlink(entry.path().c_str());
    }
}

bool IsNetworkFolder(const std::string& folder) {
    struct statfs s {};
    if (::statfs(folder.c_str(), &s) != 0) return false;
    // Cut to 32 bits so that a type with its top bit set, like 0xFF534D42, still matches if the
    // signed field was sign-extended.
    const auto type = static_cast<unsigned long>(s.f_type) & 0xFFFFFFFFUL;
    for (unsigned long t : kNetworkTypes)
        if (type == t) return true;
    return false;
}

// Both names must lie on one file system, since neither rename nor link crosses to another. Each
// failing path removes `built`, so the caller has nothing left to clean up under that name.
int16_t PlaceNewFile(const std::string& built, const std::string& target, bool replaceEmpty) {
    const std::string folder = fs::path(target).parent_path().string();
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        // Only an empty regular file may give way, and only when the caller asked for it.
        if (!replaceEmpty || !S_ISREG(st.st_mode) || st.st_size != 0) return Refuse(built);
        if (::rename(built.c_str(), target.c_str()) != 0) {
            ::unlink(built.c_str());
            return status::kCreateError;
        }
        SyncFolder(folder);
        return status::kOk;
    }
    // Never over a file that appeared meanwhile (another process's Create).
    if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // Any other error, such as a file system without RENAME_NOREPLACE, goes on to the next
        // method.
        if (errno == EEXIST) return Refuse(built);
        // A hard link also fails with EEXIST rather than replace a file. Once it is made, both
        // names lead to the same file, and dropping `built` leaves the target whole.
        if (::link(built.c_str(), target.c_str()) == 0) {
            ::unlink(built.c_str());
        } else if (errno == EEXIST) {
            return Refuse(built);
        } else if (::access(target.c_str(), F_OK) == 0) {
            // No atomic way on this file system: the last test stands.
            return Refuse(built);
        } else if (::rename(built.c_str(), target.c_str()) != 0) {
            ::unlink(built.c_str());
            return status::kCreateError;
        }
    }
    SyncFolder(folder);
    return status::kOk;
}

}  // namespace dz::btr
