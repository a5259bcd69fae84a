// The lock sound's player, a module of its own (`vklocksound`): Qt
// Multimedia maps a dozen libraries (the sound server's client, the codecs),
// so the program loads this module only when it first plays the sound
// (shell/LockSound), and a start maps none of them. It takes nothing from the
// program but Qt's own objects; the program has registered the sound among
// its resources before it calls in.
#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

extern "C" __attribute__((visibility("default"))) bool VkHasAudioOutput()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

// Starts the chime without waiting for it; the caller holds the application
// object and has checked for an audio output.
extern "C" __attribute__((visibility("default"))) void VkPlayLockSound()
{
    static QSoundEffect* effect = [] {
        auto* e = new QSoundEffect(QCoreApplication::instance());
        e->setSource(QUrl(QStringLiteral("qrc:/WAVE/370")));
        e->setVolume(0.6f);
        return e;
    }();
    effect->play();
}
