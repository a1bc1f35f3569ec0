#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "batch/batch_crypt.h"
#include "common/byte_set.h"

namespace corvane::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class BatchTempFolder
{
public:
    BatchTempFolder()
    {
        std::string pattern = std::filesystem::temp_directory_path() / "batch-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_path = pattern;
    }
    ~BatchTempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    BatchTempFolder(const BatchTempFolder&) = delete;
    BatchTempFolder& operator=(const BatchTempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::filesystem::path& path, ByteView bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline ByteSet readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Varied, deterministic bytes; different seeds give different files.
inline ByteSet sampleBytes(std::size_t size, unsigned seed)
{
    ByteSet bytes(size);
    unsigned state = seed * 2654435761U + 7;
    for (Byte& b : bytes) {
        state = state * 1103515245U + 12345U;
        b = static_cast<Byte>(state >> 16);
    }
    return bytes;
}

// Everything a run told its observer, in order.
class RecordingObserver final : public BatchObserver
{
public:
    std::size_t finished = 0;

    struct File
    {
        std::filesystem::path name;
        std::vector<int> progress;
        std::filesystem::path next; // empty after the last file
    };

    void filesListed(std::size_t count) override { listed = count; }
    void fileStarted(const std::filesystem::path& name) override
    {
        files.push_back({name, {}, {}});
    }
    void progressChanged(int percent) override { files.back().progress.push_back(percent); }
    // Files finish in the order they started, a written one once its commit group is in place.
    void fileFinished(const std::filesystem::path* nextName) override
    {
        if (finished < files.size()) {
            files[finished].next = nextName ? *nextName : std::filesystem::path();
        }
        ++finished;
    }

    const File& file(const std::filesystem::path& name) const
    {
        for (const File& f : files) {
            if (f.name == name) {
                return f;
            }
        }
        std::abort();
    }

    std::size_t listed = 0;
    std::vector<File> files;
};

} // namespace corvane::test
