// SPDX-License-Identifier: MIT
#include "base/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace orielux {
namespace {

std::string errorText(int error) { return std::strerror(error ? error : EIO); }

// Whether the mode lets this user write the file: the owner's, the group's
// or the others' write bit, whichever applies. Unlike access(2) it holds
// for the superuser too, who could write anything: a read-only file stays
// read-only for everyone, as with cp -i or rm.
bool modeAllowsWriting(const struct stat& info) {
    const uid_t user = geteuid();
    if (user == info.st_uid) return info.st_mode & S_IWUSR;
    if (user == 0) return info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH);
    bool inGroup = getegid() == info.st_gid;
    if (!inGroup) {
        const int count = getgroups(0, nullptr);
        std::vector<gid_t> groups(std::size_t(count > 0 ? count : 0));
        if (count > 0 && getgroups(count, groups.data()) == count)
            for (gid_t group : groups) inGroup = inGroup || group == info.st_gid;
    }
    return inGroup ? info.st_mode & S_IWGRP : info.st_mode & S_IWOTH;
}

}  // namespace

std::optional<std::string> followLinks(const std::string& path) {
    std::string current = path;
    for (int step = 0; step < 40; ++step) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::vector<char> target(std::size_t(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return current;
        std::string next(target.data(), std::size_t(length));
        if (!next.starts_with('/')) {
            const auto slash = current.rfind('/');
            if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
        }
        current = std::move(next);
    }
    return std::nullopt;
}

std::optional<std::string> FileReplacement::temporaryFor(const std::string& path) {
    const auto target = followLinks(path);
    if (!target) return std::nullopt;
    return *target + ".tmp-" + std::to_string(long(getpid()));
}

std::optional<FileReplacement> FileReplacement::open(const std::string& path, std::string& reason) {
    const auto target = followLinks(path);
    if (!target) {
        reason = errorText(ELOOP);
        return std::nullopt;
    }
    mode_t mode = 0666;  // less the umask, for a new file
    bool keepMode = false;
    struct stat info;
    if (stat(target->c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            reason = errorText(EISDIR);
            return std::nullopt;
        }
        if (!modeAllowsWriting(info) || access(target->c_str(), W_OK) != 0) {
            reason = "the file is read-only (" + errorText(EACCES) + ")";
            return std::nullopt;
        }
        mode = info.st_mode & 07777;
        keepMode = true;
    }
    FileReplacement replacement;
    replacement.target_ = *target;
    replacement.temporary_ = *temporaryFor(*target);
    unlink(replacement.temporary_.c_str());  // one an earlier process of this id left
    const int fd = ::open(replacement.temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        reason = errorText(errno);
        replacement.temporary_.clear();
        return std::nullopt;
    }
    // The umask applied to the mode asked for; an existing file's is kept
    // as it was.
    if (keepMode && fchmod(fd, mode) != 0) {
        reason = errorText(errno);
        close(fd);
        return std::nullopt;  // the destructor removes the temporary
    }
    replacement.file_ = fdopen(fd, "wb");
    if (!replacement.file_) {
        reason = errorText(errno);
        close(fd);
        return std::nullopt;
    }
    return replacement;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())) {}

FileReplacement::~FileReplacement() {
    if (file_) std::fclose(file_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool FileReplacement::commit(std::string& reason) {
    if (!file_ || temporary_.empty()) {
        reason = errorText(EBADF);
        return false;
    }
    errno = 0;
    const bool flushed = std::fflush(file_) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file_) == 0;
    const int closeError = errno;
    file_ = nullptr;
    if (!flushed || !closed) {
        reason = errorText(!flushed ? flushError : closeError);
        return false;  // the destructor removes the temporary
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        reason = errorText(errno);
        return false;
    }
    temporary_.clear();
    return true;
}

}  // namespace orielux
