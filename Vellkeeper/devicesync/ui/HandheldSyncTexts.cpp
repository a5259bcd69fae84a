/*
 * Words the messages to the user about a handheld sync: how it ended, why it was refused, and what
 * became of undoing it. The functions keep no state: result codes and the origin go in, a finished
 * text comes out. HandheldSyncName words the handheld, and the functions that name one place that
 * phrase inside their own sentences. An empty text comes only from HandheldSyncEndText and means
 * there is nothing to report.
 */
#include "devicesync/ui/HandheldSyncTexts.h"

namespace vk {

// The phrase starts in lower case and has no full stop because callers insert it after words such
// as "with" and "on".
QString HandheldSyncName(const msg::SSyncOrigin& origin)
{
    QString name;
    switch (origin.kind) {
    case msg::SSyncOrigin::kiPhone: name = QStringLiteral("the iPhone or iPad"); break;
    case msg::SSyncOrigin::kAndroid: name = QStringLiteral("the Android handheld"); break;
    case msg::SSyncOrigin::kBlackBerry: name = QStringLiteral("the BlackBerry handheld"); break;
    case msg::SSyncOrigin::kWindowsPhone: name = QStringLiteral("the Windows Phone handheld"); break;
    default: name = QStringLiteral("the handheld"); break;
    }
    // An address of 0 is left out. Otherwise the highest byte comes first, so 0x01020304 shows 1,
    // 2, 3 and 4 between dots; the shift binds tighter than the mask.
    if (origin.address != 0)
        name += QStringLiteral(" at %1.%2.%3.%4")
                    .arg(origin.address >> 24)
                    .arg(origin.address >> 16 & 0xFF)
                    .arg(origin.address >> 8 & 0xFF)
                    .arg(origin.address & 0xFF);
    return name;
}

QString HandheldPasswordMismatchText()
{
    // There is no origin parameter, so the text cannot say which handheld it was.
    return QStringLiteral("A handheld could not sync: its wallet uses another master password than the wallet on "
                          "this computer. If the master password was changed, give the handheld's wallet the same "
                          "new master password, then sync the handheld again.");
}

QString HandheldSyncEndText(qintptr flags, const msg::SSyncOrigin& origin)
{
    const QString name = HandheldSyncName(origin);
    // The order of the tests decides, as several flags can be set together. A failed put-back
    // comes first so that no later branch claims the records were restored.
    if (msg::PutBackFailed(flags))
        return QStringLiteral("The sync with %1 did not end as it should, and your records could not be put back "
                              "as they were before it, so the records it brought were kept.")
            .arg(name);
    // This test and the one above come before kSyncUnanswered is looked at, so both speak whether
    // or not that flag is set.
    if (flags & msg::kSyncStopKept)
        return QStringLiteral("The sync with %1 was stopped by the handheld, but your records were changed on this "
                              "computer after the sync, so the records it brought were kept. Sync again to bring "
                              "both up to date.")
            .arg(name);
    // kSyncPutBack on its own ends here too, with no message; it counts only together with
    // kSyncUnanswered.
    if (!(flags & msg::kSyncUnanswered))
        return {};
    if (flags & msg::kSyncPutBack)
        return QStringLiteral("The sync with %1 ended before the handheld answered, so your records were put back as "
                              "they were before the sync. Sync again when the handheld is ready.")
            .arg(name);
    return QStringLiteral("The sync with %1 ended before the handheld answered. The records it brought are kept on "
                          "this computer, but the handheld may not have this computer's records: sync again to bring "
                          "both up to date.")
        .arg(name);
}

QString HandheldFileRefusedText(qintptr what, bool merged, const msg::SSyncOrigin& origin)
{
    // Any value but kRefusedIcon reads as an attachment.
    const QString file = what == msg::kRefusedIcon ? QStringLiteral("a custom icon") : QStringLiteral("an attachment");
    // The two-argument arg fills both places in one pass, so a percent sign in the name could not
    // be mistaken for a marker.
    const QString text = QStringLiteral("The sync with %1 did not complete: %2 it sent could not be stored on this "
                                        "computer (it is too large, or the disk is full).")
                             .arg(HandheldSyncName(origin), file);
    if (merged)
        return text + QStringLiteral(" The records it brought are kept. Make room on the disk, then sync again to "
                                     "bring the icons over.");
    // This promises that both sides are untouched, so merged must be true as soon as records of
    // the sync have been kept.
    return text + QStringLiteral(" Nothing was changed on either side. Make room on the disk, then sync again.");
}

QString HandheldSyncRefusedForQuestionText()
{
    return QStringLiteral("A handheld tried to sync while a question here was waiting for your answer, so the sync "
                          "did not start and nothing was changed. Start the sync on the handheld again.");
}

// Speaks of the records on this computer; HandheldAskText covers those on the handheld. Two
// results, ChangedAfter and Failed, leave the handheld unnamed.
QString HandheldRestoreText(CHandheldSyncController::ERestoreResult result, const msg::SSyncOrigin& origin)
{
    using R = CHandheldSyncController::ERestoreResult;
    const QString name = HandheldSyncName(origin);
    switch (result) {
    case R::Restored:
        return QStringLiteral("Your records were put back as they were before the sync with %1.").arg(name);
    case R::NewerSync:
        return QStringLiteral("A later sync changed your records after the sync with %1, so it was not undone. "
                              "Nothing was changed.")
            .arg(name);
    case R::ChangedAfter:
        return QStringLiteral("Your records were changed after the sync, so they were not put back as they were "
                              "before it. Nothing was changed.");
    case R::NotKept:
        return QStringLiteral("The sync with %1 can no longer be undone. Nothing was changed.").arg(name);
    case R::NothingToUndo:
        return QStringLiteral("The sync with %1 changed no records on this computer, so there was nothing to undo. "
                              "Nothing was changed.")
            .arg(name);
    // The default catches a value added to the enum later, which would then read as a failure.
    case R::Failed:
    default: return QStringLiteral("Vellkeeper could not put back the records as they were before the sync.");
    }
}

// Answers the request, not its outcome: even Asked only announces that the records will be put
// back at the handheld's next sync, and HandheldPutBackText words what happened then.
QString HandheldAskText(EHandheldAsk result, const msg::SSyncOrigin& origin)
{
    const QString name = HandheldSyncName(origin);
    switch (result) {
    case EHandheldAsk::Asked:
        return QStringLiteral("The records on %1 will be put back as they were before the sync the next time it "
                              "syncs with this computer: start a sync on the handheld. You will be told when they "
                              "are back. The records on this computer are not changed.")
            .arg(name);
    case EHandheldAsk::NewerSync:
        return QStringLiteral("A later sync changed the records on %1 after this sync, so it was not undone. "
                              "Nothing was changed.")
            .arg(name);
    case EHandheldAsk::ChangedAfter:
        return QStringLiteral("The records on %1 were changed after the sync, so they cannot be put back as they "
                              "were before it. Nothing was changed.")
            .arg(name);
    case EHandheldAsk::NotKept:
        return QStringLiteral("The sync with %1 can no longer be undone. Nothing was changed.").arg(name);
    case EHandheldAsk::Failed:
    default:
        return QStringLiteral("Vellkeeper could not keep your request to put back the records on %1. Nothing was "
                              "changed.")
            .arg(name);
    }
}

QString HandheldPutBackText(EHandheldPutBack outcome, const msg::SSyncOrigin& origin)
{
    const QString name = HandheldSyncName(origin);
    switch (outcome) {
    case EHandheldPutBack::PutBack:
        return QStringLiteral("The records on %1 were put back as they were before this computer's records "
                              "replaced them.")
            .arg(name);
    // The one outcome that promises another try at the next sync.
    case EHandheldPutBack::NotYet:
        return QStringLiteral("The records on %1 could not be put back during this sync. They will be put back "
                              "the next time it syncs with this computer.")
            .arg(name);
    case EHandheldPutBack::ChangedAfter:
        return QStringLiteral("The records on %1 were changed after this computer's records replaced them, so they "
                              "were not put back as they were before: that would lose those changes.")
            .arg(name);
    case EHandheldPutBack::NewerSync:
        return QStringLiteral("A later sync changed the records on %1, so they were not put back as they were "
                              "before this computer's records replaced them.")
            .arg(name);
    // The default shares the text about a damaged copy, so a new outcome needs a case of its own,
    // or the user is told the copy is damaged.
    case EHandheldPutBack::Damaged:
    default:
        return QStringLiteral("The records on %1 could not be put back: the copy kept of them is damaged. The "
                              "handheld synced as usual.")
            .arg(name);
    }
}

} // namespace vk
