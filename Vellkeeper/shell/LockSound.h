// The sound played on lock and unlock: our own short chime, played by Qt.
// Where the computer has no audio output it stays silent; that is not an
// error.
#pragma once

class CLockSound {
public:
    // Starts the chime without waiting for it; false when nothing is played
    // (no audio output).
    static bool Play();
    static bool HasAudioOutput();
};
