/*
 * Turns the bytes of a Standard MIDI File into tracks of events with absolute ticks, and such
 * tracks back into bytes. Reading goes through one Reader: file() walks the chunks and hands each
 * MTrk to track(), which adds up the delta times and checks lengths before it takes the data; the
 * first failure sets err and ends the reading with false. Writing builds each track in a buffer of
 * its own, because a chunk's length stands before its data.
 */
#include "convert/smf.h"

#include <cstring>

namespace tbscore::smf {

namespace {

uint32_t be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

void put_be(std::vector<uint8_t>& out, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// Seven bits a byte, collected lowest first and then written in reverse, with the top bit set on
// each byte but the last: 200 becomes 0x81 0x48. Ten bytes hold the 64 bits of any value.
void put_varlen(std::vector<uint8_t>& out, uint64_t v) {
    uint8_t buf[10];
    int n = 0;
    buf[n++] = v & 0x7F;
    while (v >>= 7) buf[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n) out.push_back(buf[--n]);
}

struct Reader {
    const std::vector<uint8_t>& b;
    std::string& err;

    // Reads at most four bytes, so v stays within 28 bits. False when the bytes end first or the
    // fourth still announces another.
    bool varlen(size_t& pos, size_t end, uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= end) return false;
            uint8_t c = b[pos++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) return true;
        }
        return false;
    }
    bool fail(const std::string& what) {
        err = "not a readable MIDI file: " + what;
        return false;
    }
    bool file(File& f) {
        if (b.size() < 14 || std::memcmp(b.data(), "MThd", 4) != 0) return fail("it does not start with MThd");
        uint32_t hlen = be(&b[4], 4);
        // The size is at least 14 here, so the subtraction cannot wrap. A header longer than 6
        // bytes is accepted and its extra bytes are stepped over.
        if (hlen < 6 || hlen > b.size() - 8) return fail("its header chunk is cut short");
        f.format = int(be(&b[8], 2));
        f.division = int(be(&b[12], 2));
        size_t pos = 8 + hlen;
        while (pos + 8 <= b.size()) {
            uint32_t len = be(&b[pos + 4], 4);
            bool is_track = std::memcmp(&b[pos], "MTrk", 4) == 0;
            pos += 8;
            // Compared by subtraction, as pos is within the bytes here. Chunks other than MTrk
            // pass the same check and are skipped.
            if (len > b.size() - pos) return fail("track " + std::to_string(f.tracks.size() + 1) + " is cut short");
            if (is_track && !track(pos, pos + len, f.tracks.emplace_back())) return false;
            pos += len;
        }
        if (f.tracks.empty()) return fail("it holds no track");
        return true;
    }
    bool track(size_t pos, size_t end, Track& out) {
        int64_t tick = 0;
        uint8_t running = 0;
        while (pos < end) {
            uint32_t delta;
            if (!varlen(pos, end, delta) || pos >= end) return fail("an event runs past the end of its track");
            tick += delta;
            // Set before the event is looked at, so the tick of the end-of-track event counts too.
            out.end = tick;
            uint8_t st = b[pos];
            if (st == 0xFF) {
                uint32_t len;
                if (pos + 2 > end) return fail("a meta event runs past the end of its track");
                uint8_t type = b[pos + 1];
                pos += 2;
                if (!varlen(pos, end, len) || len > end - pos) return fail("a meta event runs past the end of its track");
                if (type == kEndOfTrack) break;
                out.events.push_back(meta(tick, type, {b.begin() + long(pos), b.begin() + long(pos + len)}));
                pos += len;
                continue;
            }
            if (st == 0xF0 || st == 0xF7) {
                uint32_t len;
                ++pos;
                if (!varlen(pos, end, len) || len > end - pos)
                    return fail("a system exclusive message runs past the end of its track");
                pos += len;
                continue;
            }
            // A status byte is remembered for the messages after it; a data byte in its place
            // reuses the remembered one and is itself the first data byte.
            if (st & 0x80) {
                if (st > 0xEF) return fail("a system message that has no place in a file");
                running = st;
                ++pos;
            } else if (!running) {
                return fail("data without a status byte");
            }
            int n = (running & 0xE0) == 0xC0 ? 1 : 2;  // program change and channel pressure take one
            if (end - pos < size_t(n)) return fail("a message runs past the end of its track");
            out.events.push_back(channel(tick, running, uint8_t(b[pos] & 0x7F), uint8_t(n == 2 ? b[pos + 1] & 0x7F : 0)));
            pos += size_t(n);
        }
        return true;
    }
};

}  // namespace

Event meta(int64_t tick, uint8_t type, std::vector<uint8_t> data) {
    Event e;
    e.tick = tick, e.status = 0xFF, e.d1 = type, e.data = std::move(data);
    return e;
}

Event channel(int64_t tick, uint8_t status, uint8_t d1, uint8_t d2) {
    Event e;
    e.tick = tick, e.status = status, e.d1 = d1, e.d2 = d2;
    return e;
}

bool parse(const std::vector<uint8_t>& bytes, File& out, std::string& err) {
    out = File{};
    return Reader{bytes, err}.file(out);
}

std::vector<uint8_t> bytes(const File& f) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    put_be(out, 6, 4);
    put_be(out, uint32_t(f.format), 2);
    put_be(out, uint32_t(f.tracks.size()), 2);
    put_be(out, uint32_t(f.division), 2);
    for (auto& t : f.tracks) {
        std::vector<uint8_t> track;
        int64_t at = 0;
        for (auto& e : t.events) {
            // An event earlier than the one before it is written at that one's tick, since a delta
            // time cannot be negative.
            int64_t tick = e.tick > at ? e.tick : at;
            put_varlen(track, uint64_t(tick - at));
            at = tick;
            track.push_back(e.status);
            if (e.status == 0xFF) {
                track.push_back(e.d1);
                put_varlen(track, e.data.size());
                track.insert(track.end(), e.data.begin(), e.data.end());
            } else {
                track.push_back(e.d1);
                if ((e.status & 0xE0) != 0xC0) track.push_back(e.d2);
            }
        }
        put_varlen(track, uint64_t(t.end > at ? t.end - at : 0));
        track.insert(track.end(), {0xFF, kEndOfTrack, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put_be(out, uint32_t(track.size()), 4);
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

}  // namespace tbscore::smf
