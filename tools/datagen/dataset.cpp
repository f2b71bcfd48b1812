/*
 * Fixes the archive's entry order and picture sizes and writes the data set to disk. LoadOrder is
 * the one list that both ImageSizes and OrderEntries read from. WriteDataSet sorts the entries by
 * it, checks sizes and duplicate names, builds the archive with WriteZip and writes vyr.dat and
 * then state.xm, each through a temporary file renamed into place. The failures it checks for,
 * including an exception from WriteZip, come back as false with a message.
 */
#include "datagen/dataset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vyr::datagen {

// The list is built once on first call and lives for the whole run.
const std::vector<std::string>& LoadOrder() {
    static const std::vector<std::string> order = {
        "lod\\startup.vqi", "msk\\up2.vqi", "msk\\down2.vqi", "msk\\mask.pcx", "msk\\mask2.pcx",
        // Textures; a bump texture reads its height map before its colour picture.
        "sur\\ufo.pcx", "sur\\envmap.vqi", "sur\\corona.vqi", "sur\\flare2.vqi", "sur\\bump2.pcx", "sur\\m2.pcx",
        "sur\\bump4.pcx", "sur\\m4.pcx", "sur\\bump.pcx", "sur\\m.pcx", "sur\\rohr.vqi", "sur\\twist.vqi",
        "sur\\stars.vqi", "sur\\stars2.vqi", "sur\\stars3.vqi", "sur\\stars5.vqi", "sur\\land4.vqi",
        "sur\\light.vqi", "sur\\corona2.vqi", "sur\\rohr.pcx", "sur\\m3.vqi", "sur\\flare3.vqi", "sur\\sky.vqi",
        "sur\\check2.vqi", "sur\\outta2.vqi", "sur\\spot.pcx", "sur\\greetz.vqi", "sur\\street.vqi",
        "sur\\greetz2.vqi", "sur\\flare.vqi", "sur\\cube.vqi", "sur\\pilz.vqi",
        // Worlds and pictures as the loading reaches them.
        "3ds\\ufo.3ds", "pic\\pelk.vqi", "pic\\vyr.vqi", "3ds\\hangar.3ds", "3ds\\fog.3ds", "pic\\pellam.vqi",
        "pic\\rivok.vqi", "pic\\tamsor.vqi", "pic\\muzik.vqi", "pic\\code.vqi", "pic\\pixel.vqi",
        "pic\\kolbar.vqi", "3ds\\psycho.3ds", "3ds\\twist.3ds", "pic\\vyr2.vqi", "3ds\\rbump.3ds",
        "pic\\mandala.vqi", "3ds\\light.3ds", "pic\\psy.vqi", "pic\\ganesha3.vqi", "3ds\\shadow.3ds",
        "pic\\sennora.vqi", "3ds\\greetz.3ds", "3ds\\flex.3ds", "3ds\\kal.3ds", "pic\\vant.vqi",
    };
    return order;
}

const std::vector<ImageSize>& ImageSizes() {
    static const std::vector<ImageSize> sizes = [] {
        std::vector<ImageSize> s = {
            {"lod\\startup.vqi", 640, 360}, {"msk\\up2.vqi", 640, 20},     {"msk\\down2.vqi", 640, 20},
            {"msk\\mask.pcx", 640, 360},    {"msk\\mask2.pcx", 640, 360},  {"pic\\pelk.vqi", 640, 360},
            {"pic\\vyr.vqi", 640, 360},     {"pic\\pellam.vqi", 500, 223}, {"pic\\rivok.vqi", 500, 311},
            {"pic\\tamsor.vqi", 500, 273},  {"pic\\muzik.vqi", 270, 86},   {"pic\\code.vqi", 429, 86},
            {"pic\\pixel.vqi", 301, 88},    {"pic\\kolbar.vqi", 640, 360}, {"pic\\vyr2.vqi", 419, 352},
            {"pic\\mandala.vqi", 640, 360}, {"pic\\psy.vqi", 640, 360},    {"pic\\ganesha3.vqi", 640, 360},
            {"pic\\sennora.vqi", 326, 360}, {"pic\\vant.vqi", 640, 360},
        };
        for (const std::string& name : LoadOrder())
            if (name.rfind("sur\\", 0) == 0) s.push_back({name.c_str(), 256, 256});
        return s;
    }();
    return sizes;
}

std::vector<Entry> OrderEntries(std::vector<Entry> entries) {
    const std::vector<std::string>& order = LoadOrder();
    // Rank is the name's index in the load order, or order.size() for names it lacks, so
    // stable_sort puts those after every named entry in their given order; entries sharing a name
    // also keep their order.
    auto rank = [&order](const Entry& e) {
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), e.name) - order.begin());
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return rank(a) < rank(b); });
    return entries;
}

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::string* error) {
    // Written beside the target and renamed, so a failed build never leaves half a file.
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        // errno is cleared so a failure reports only what this write set, with a generic message
        // when nothing set it.
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        out.close();
        // close() comes before the check so failures while closing are caught too; the partial
        // temporary file is then removed.
        if (!out) {
            const int why = errno;
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            if (error) *error = "cannot write " + temp.string() + ": " + (why ? std::strerror(why) : "write failed");
            return false;
        }
    }
    std::error_code ec;
    // rename moves the finished file over any existing target.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        if (error) *error = "cannot rename " + temp.string() + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace

bool WriteDataSet(const std::string& dir, std::vector<Entry> entries, const std::vector<std::uint8_t>& music,
                  std::string* summary, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        if (error) *error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    // Sorting here lets callers pass entries in any order.
    entries = OrderEntries(std::move(entries));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The show reads every entry whole into its 1 MiB entry buffer.
        if (entries[i].data.size() > (1u << 20)) {
            if (error) *error = "entry " + entries[i].name + " is larger than 1 MiB";
            return false;
        }
        // Each entry is compared with all before it, so any repeated name is caught, at a cost
        // quadratic in the entry count.
        for (std::size_t j = 0; j < i; ++j)
            if (entries[i].name == entries[j].name) {
                if (error) *error = "entry " + entries[i].name + " is made twice";
                return false;
            }
    }
    std::vector<ZipEntryInfo> info;
    std::vector<std::uint8_t> zip;
    try {
        // WriteZip reports failure by throwing; the message becomes the false-and-error return.
        zip = WriteZip(entries, ZipOptions{}, &info);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    const std::filesystem::path base(dir);
    // vyr.dat goes first; if state.xm then fails, the new vyr.dat stays in place.
    if (!WriteFile(base / "vyr.dat", zip, error) || !WriteFile(base / "state.xm", music, error)) return false;
    std::size_t points = 0, indexed = 0;
    // Sums each entry's flush points and indexed points for the restart-point count in the
    // summary.
    for (const ZipEntryInfo& in : info) {
        points += in.FlushPoints.size();
        indexed += in.IndexedPoints;
    }
    if (summary) {
        // snprintf cuts a summary longer than 511 characters instead of overrunning the buffer.
        char line[512];
        std::snprintf(line, sizeof line,
                      "vyrdata: %s: %zu entries, %zu bytes, %zu of %zu restart points indexed; %s: %zu bytes",
                      (base / "vyr.dat").string().c_str(), entries.size(), zip.size(), indexed, points,
                      (base / "state.xm").string().c_str(), music.size());
        *summary = line;
    }
    return true;
}

} // namespace vyr::datagen
