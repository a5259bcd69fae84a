// The sound played on lock and unlock: our own short chime, played by Qt
// Multimedia from a module beside the program (`vklocksound`), loaded when
// the sound is first wanted. Where the computer has no audio output, or the
// module cannot be loaded, it stays silent; that is not an error.
#pragma once

class CLockSound {
public:
    // Starts the chime without waiting for it; false when nothing is played
    // (no audio output).
    static bool Play();
    static bool HasAudioOutput();
};
