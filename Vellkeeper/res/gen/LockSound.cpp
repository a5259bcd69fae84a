/*
 * Mixes the chime in memory as floating-point samples, then turns it into a WAV byte array. Both
 * notes are added into one shared buffer, so they overlap; the samples are converted to
 * little-endian integers before the header is written, because the header states their total size.
 */
#include "LockSound.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vkgen {
namespace {

constexpr int kRate = 22050;

void PutLe(QByteArray& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A soft bell-like note: a fundamental with two quiet overtones, a quick
// attack and an exponential decay.
void AddNote(std::vector<double>& buf, double startSec, double freq, double lengthSec, double level)
{
    const int start = static_cast<int>(startSec * kRate);
    const int n = static_cast<int>(lengthSec * kRate);
    // Grows the buffer but never shortens it: the first note fills 6615 samples, the second starts
    // at 1984, runs for 5733 and extends it to 7717.
    if (buf.size() < static_cast<std::size_t>(start + n))
        buf.resize(static_cast<std::size_t>(start + n), 0.0);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double attack = std::min(1.0, t / 0.004);
        const double env = attack * std::exp(-t * 11.0);
        const double w = 2 * M_PI * freq * t;
        const double s = std::sin(w) + 0.28 * std::sin(2 * w) + 0.1 * std::sin(3 * w);
        buf[static_cast<std::size_t>(start + i)] += level * env * s;
    }
}

} // namespace

QByteArray LockSoundWav()
{
    std::vector<double> buf;
    AddNote(buf, 0.0, 987.77, 0.30, 0.32);  // B5
    AddNote(buf, 0.09, 1318.51, 0.26, 0.28); // E6

    QByteArray pcm;
    for (double s : buf) {
        // Together the notes stay below 0.6 * 1.38 = 0.828, so the clamp acts only if levels are
        // raised; above about 1.02 the scaled value would no longer fit 16 bits.
        const double clamped = std::max(-1.0, std::min(1.0, s));
        const auto v = static_cast<std::int16_t>(std::lround(clamped * 32000.0));
        PutLe(pcm, static_cast<std::uint16_t>(v), 2);
    }

    QByteArray wav;
    wav.append("RIFF");
    // The RIFF size excludes its own first 8 bytes: 44 - 8 = 36, plus 15434 sample bytes, gives
    // 15470.
    PutLe(wav, static_cast<std::uint32_t>(36 + pcm.size()), 4);
    wav.append("WAVE");
    wav.append("fmt ");
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2);          // PCM
    PutLe(wav, 1, 2);          // mono
    PutLe(wav, kRate, 4);
    PutLe(wav, kRate * 2, 4);  // byte rate
    PutLe(wav, 2, 2);          // block align
    PutLe(wav, 16, 2);         // bits per sample
    wav.append("data");
    PutLe(wav, static_cast<std::uint32_t>(pcm.size()), 4);
    wav.append(pcm);
    return wav;
}

} // namespace vkgen
