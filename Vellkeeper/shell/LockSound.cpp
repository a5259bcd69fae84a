#include "shell/LockSound.h"

#include "platform/SharedLibrary.h"
#include "res/Resources.h"

#include <QCoreApplication>

namespace {

// The player module's entries (sound/LockSoundPlayer.cpp); both null when it
// cannot be loaded, and the program is then silent, as without an audio
// output.
struct SLockSoundEntries
{
    bool (*hasAudioOutput)() = nullptr;
    void (*play)() = nullptr;
};

const SLockSoundEntries& LockSoundEntries()
{
    static const SLockSoundEntries entries = [] {
        // Held until the process ends: unloading Qt Multimedia among the
        // static destructors would pull its code from under a sound or a
        // device watcher that still runs at exit.
        static platform::SharedLibrary& module = *new platform::SharedLibrary;
        SLockSoundEntries loaded;
        if (module.Load("libvklocksound.so")) {
            loaded.hasAudioOutput = reinterpret_cast<bool (*)()>(module.Symbol("VkHasAudioOutput"));
            loaded.play = reinterpret_cast<void (*)()>(module.Symbol("VkPlayLockSound"));
        }
        return loaded.hasAudioOutput && loaded.play ? loaded : SLockSoundEntries{};
    }();
    return entries;
}

} // namespace

bool CLockSound::HasAudioOutput()
{
    const SLockSoundEntries& entries = LockSoundEntries();
    return entries.hasAudioOutput && entries.hasAudioOutput();
}

bool CLockSound::Play()
{
    if (!QCoreApplication::instance() || !HasAudioOutput())
        return false;
    vk::EnsureResources();
    LockSoundEntries().play();
    return true;
}
