// Helpers of the file tests: whole-file reads and a folder that cannot be written.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pelagor::test {

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Number of entries of a folder, to see that no temporary file was left behind.
inline std::size_t entryCount(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

// Makes a folder read-only for as long as it lives. `enforced` tells whether writing into it
// really fails: a privileged user (root in a container) may write anyway.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder) : mFolder(std::move(folder)) {
        using std::filesystem::perms;
        std::filesystem::permissions(mFolder, perms::owner_read | perms::owner_exec |
                                                  perms::group_read | perms::group_exec);
        const auto probe = mFolder / "probe";
        std::ofstream out(probe);
        mEnforced = !out.is_open();
        out.close();
        if (!mEnforced) std::filesystem::remove(probe);
    }
    ~ReadOnlyFolder() {
        std::error_code ec;
        std::filesystem::permissions(mFolder, std::filesystem::perms::owner_all, ec);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool enforced() const { return mEnforced; }

private:
    std::filesystem::path mFolder;
    bool mEnforced = false;
};

} // namespace pelagor::test
