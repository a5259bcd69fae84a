// The lock and unlock sound: a short two-note chime, synthesised so that the
// program carries no recorded audio.
#pragma once

#include <QByteArray>

namespace vkgen {

// A complete RIFF/WAVE file: 16-bit mono PCM at 22,050 Hz, about 0.3 s.
QByteArray LockSoundWav();

} // namespace vkgen
