#pragma once
// Reading the generated fixtures into exactly-sized heap blocks, so that the
// sanitizer build catches any read past a file's end.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct FixtureBytes
{
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    std::vector<uint8_t> vec() const { return std::vector<uint8_t>(data.get(), data.get() + size); }
};

inline std::string x3Fixture(const std::string &rel) { return std::string(X3_FIXTURES) + "/" + rel; }

inline FixtureBytes readFixture(const std::string &rel)
{
    FixtureBytes b;
    FILE *f = std::fopen(x3Fixture(rel).c_str(), "rb");
    if (!f)
        return b;
    std::vector<uint8_t> all;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        all.insert(all.end(), chunk, chunk + n);
    std::fclose(f);
    b.size = all.size();
    b.data.reset(new uint8_t[b.size ? b.size : 1]);
    if (b.size)
        std::copy(all.begin(), all.end(), b.data.get());
    return b;
}
