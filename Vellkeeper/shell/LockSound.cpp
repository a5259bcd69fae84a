#include "shell/LockSound.h"

#include "res/Resources.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

bool CLockSound::HasAudioOutput() { return !QMediaDevices::audioOutputs().isEmpty(); }

bool CLockSound::Play()
{
    if (!QCoreApplication::instance() || !HasAudioOutput())
        return false;
    vk::EnsureResources();
    static QSoundEffect* effect = [] {
        auto* e = new QSoundEffect(QCoreApplication::instance());
        e->setSource(QUrl(QStringLiteral("qrc:/WAVE/370")));
        e->setVolume(0.6f);
        return e;
    }();
    effect->play();
    return true;
}
