// The cloud client's messages to the user, by string-table id.
#pragma once

namespace cloud {

// Ties a message's string-table id to its English wording, so both reach CCloudManager::Show from
// one place. The texts are string literals, which live as long as the process, so a copy of the
// struct stays valid anywhere.
struct SCloudMessage
{
    // The ids are not one unbroken run: 2, 455 and 456 lie apart from 32792 to 32804, so an id
    // can't be worked out from a neighbour's.
    int id;
    // Show reads this as UTF-8, so a character outside ASCII must be stored in that encoding.
    const char* text;
};

inline constexpr SCloudMessage kMsgSharedDeleteFailed{2, "Failed to delete records shared securely."};
inline constexpr SCloudMessage kMsgNeedsInternet{
    32792, "This feature requires internet. Please connect to internet and try again."};
inline constexpr SCloudMessage kMsgActivationResent{
    32793, "Your Vellkeep activation email has been resent to email. Please activate your account before you "
           "start using Vellkeep."};
inline constexpr SCloudMessage kMsgActivationFailed{32794, "Failed to resend activation email. Please try again."};
inline constexpr SCloudMessage kMsgHintSent{32795, "Your password hint has been sent to your mail."};
// Kept apart from 32797 because trying again does not help here: there is no hint to send.
inline constexpr SCloudMessage kMsgNoHint{32796, "You have not set a password hint."};
inline constexpr SCloudMessage kMsgHintFailed{32797, "Failed to send hint mail. Please try again."};
inline constexpr SCloudMessage kMsgTwoFactorResent{
    32798, "Your new 2-Factor authentication code has been sent to your email."};
inline constexpr SCloudMessage kMsgTwoFactorInvalid{32799, "Invalid or expired authentication code."};
// Begins with a double quote and has no closing one.
inline constexpr SCloudMessage kMsgTwoFactorNetwork{
    32800, "\"An error occurred while communicating with the server. Please check your network and try resending "
           "the authentication code again."};
inline constexpr SCloudMessage kMsgShareFailed{32801, "Record(s) share failed. Please try again."};
inline constexpr SCloudMessage kMsgShareSent{32802, "Shared record(s) successfully"};
// The backup operations show this after a failed exchange. Being offline or getting an "intStatus"
// of 0 makes them return 0 instead, without this message.
inline constexpr SCloudMessage kMsgServerError{
    32803, "An error occurred while communicating with the server. Please check your network and try again."};
inline constexpr SCloudMessage kMsgSharedFetchFailed{32804, "Failed to fetch shared records. Please try again later."};
// Told once while the state lasts.
inline constexpr SCloudMessage kMsgRekeyedItemsWaiting{
    455, "Your items under the new master password could not all be sent to the cloud service yet, so nothing was "
       "downloaded from it. Vellkeeper sends them first at the next sync."};
// The reverse of 455: there this computer still has items to send, here it waits for another
// computer to send its items again.
inline constexpr SCloudMessage kMsgForeignItemsWaiting{
    456, "Some items on the cloud service are still under an earlier master password, so this computer has not "
       "taken them yet. They will come once the computer that sent them has synced with the new password."};

}  // namespace cloud
