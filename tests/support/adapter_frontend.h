// A FakeFrontend whose media slots are served by dumpAdapters, the way the
// host view serves them from the library: xLoadMedia seeks the slot's adapter
// to 0 and returns one read of at most the requested size, xGetMediaDigest is
// the lower-case hex of the adapter's fastMd5 (empty when that is empty).
// Slots without an adapter fall back to FakeFrontend's byte arrays.
//
// imageFile() writes bytes into a private temporary folder (removed with the
// host) and opens them as an AFile for an adapter to own.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "afile.h"
#include "dumpadapter.h"
#include "fake_frontend.h"

class AdapterFrontend : public FakeFrontend
{
public:
    AdapterFrontend() = default;
    ~AdapterFrontend() override
    {
        adapters.clear();
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }

    // Attaches an adapter to a slot; the host owns it from now on.
    void attach(int slot, dumpAdapter *adapter) { adapters[slot].reset(adapter); }

    // The bytes as an opened read-only file in the temporary folder.
    AFileProto *imageFile(const std::string &name, const Bytes &bytes)
    {
        const std::string path = writeFile(name, bytes);
        auto *f = new AFile(AString(path.c_str()));
        f->open(AFileProto::Read);
        return f;
    }
    // Writes the bytes into the temporary folder; returns the path.
    std::string writeFile(const std::string &name, const Bytes &bytes)
    {
        if (folder_.empty()) {
            char templ[] = "/tmp/marlith-adapters-XXXXXX";
            if (const char *d = mkdtemp(templ))
                folder_ = d;
        }
        const std::string path = folder_ + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    static std::string hex(const AData &d)
    {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        for (int i = 0; i < d.length(); ++i) {
            s += digits[d.constData()[i] >> 4];
            s += digits[d.constData()[i] & 15];
        }
        return s;
    }

    AString xGetMediaDigest(int slot) override
    {
        auto it = adapters.find(slot);
        if (it == adapters.end() || !it->second)
            return FakeFrontend::xGetMediaDigest(slot);
        return AString(hex(it->second->fastMd5()).c_str());
    }
    int xLoadMedia(int slot, void *buffer, int size) override
    {
        auto it = adapters.find(slot);
        if (it == adapters.end() || !it->second)
            return FakeFrontend::xLoadMedia(slot, buffer, size);
        it->second->seek(0);
        return it->second->read(buffer, size);
    }

    std::map<int, std::unique_ptr<dumpAdapter>> adapters;

private:
    std::string folder_;
};
