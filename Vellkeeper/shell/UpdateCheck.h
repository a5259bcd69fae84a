// Check for update: reads the update feed (an appcast) and tells whether a
// newer version exists, offering to open its page. Nothing is downloaded or
// run.
#pragma once

#include <QString>
#include <optional>
#include <string>

class QWidget;

class CUpdateCheck {
public:
    struct SRelease {
        QString version;
        QString link;  // the release's page (or its download), http or https only
    };
    enum class EResult { Newer, Latest, Unreachable };
    struct SAnswer {
        EResult result = EResult::Unreachable;
        SRelease release;
    };

    // The feed's newest release, by version; none when the feed names none.
    static std::optional<SRelease> NewestRelease(const std::string& feed);
    // Fetches the feed and compares with the running version. Blocks: call
    // it from a worker.
    static SAnswer Check(const QString& feedAddress, const QString& runningVersion);
    // Tells the user (GUI thread) and opens the page when asked to.
    static void Report(const SAnswer& answer, const QString& runningVersion);

    // The feed address of this build; tests point it elsewhere.
    static QString FeedAddress();
    static void SetFeedAddress(const QString& address);
};
