// OpenSSL's low-level Blowfish is deprecated but still present without the
// legacy provider; the fake uses it on purpose, as a second implementation.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "FakeCloudCodec.h"

#include <ctime>

#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "core/BuiltinText.h"

namespace peers {
namespace {

// The key schedule is costly to build, so it is made once, on first use; initialisation of a
// function-local static is thread-safe.
const BF_KEY& BuiltinKey()
{
    static const BF_KEY key = [] {
        BF_KEY k;
        BF_set_key(&k, vk::kBuiltinKeyLength, reinterpret_cast<const unsigned char*>(vk::kBuiltinText));
        return k;
    }();
    return key;
}

std::string ToHex(const unsigned char* data, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Gives 64 hex digits for the 32 derived bytes. The salt goes in as its text, not as decoded
// bytes, so HashPassword and CheckPassword must pass the same characters. Changing the round count
// or digest would make every hash already in a state file fail.
std::string Pbkdf2(const std::string& password, const std::string& salt)
{
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          1000, EVP_sha256(), sizeof out, out) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return ToHex(out, sizeof out);
}

}  // namespace

std::string Base64Encode(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    // Four characters for each started group of three bytes, plus one for the terminating zero
    // EVP_EncodeBlock writes: 8 bytes need 12 + 1.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<std::size_t>(n));
}

bool Base64Decode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    if (text.empty())
        return true;
    if (text.size() % 4 != 0)
        return false;
    std::vector<unsigned char> out(text.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return false;
    std::size_t len = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (text.ends_with("=="))
        len -= 2;
    else if (text.ends_with("="))
        len -= 1;
    bytes.assign(reinterpret_cast<char*>(out.data()), len);
    // EVP_DecodeBlock tolerates surrounding whitespace and stray bits in the last character.
    // Encoding again catches both: "QR==" decodes to "A", which encodes as "QQ==", so it is
    // refused. On this failure bytes has already been filled.
    return Base64Encode(bytes) == text;
}

static std::string Encode(const BF_KEY& key, const std::string& text)
{
    std::string block = text;
    // Adds one to eight zero bytes: 5 bytes become 8, while 8 become 16. The guaranteed zero is
    // what marks the end of the text for Decode, so a text holding a zero byte comes back cut
    // short there.
    block.resize((text.size() / 8 + 1) * 8, '\0');
    std::string cipher(block.size(), '\0');
    for (std::size_t i = 0; i < block.size(); i += 8)
        BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(block.data() + i),
                       reinterpret_cast<unsigned char*>(cipher.data() + i), &key, BF_ENCRYPT);
    return Base64Encode(cipher);
}

static bool Decode(const BF_KEY& key, const std::string& field, std::string& text)
{
    std::string cipher;
    if (!Base64Decode(field, cipher) || cipher.empty() || cipher.size() % 8 != 0)
        return false;
    std::string plain(cipher.size(), '\0');
    for (std::size_t i = 0; i < cipher.size(); i += 8)
        BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(cipher.data() + i),
                       reinterpret_cast<unsigned char*>(plain.data() + i), &key, BF_DECRYPT);
    // Without a zero byte find gives npos, and substr then keeps the whole plaintext.
    text = plain.substr(0, plain.find('\0'));
    return true;
}

static BF_KEY KeyOf(const std::string& bytes)
{
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()));
    return key;
}

std::string EncodeBuiltin(const std::string& text)
{
    return Encode(BuiltinKey(), text);
}

bool DecodeBuiltin(const std::string& field, std::string& text)
{
    return Decode(BuiltinKey(), field, text);
}

std::string EncodeUnderKey(const std::string& key, const std::string& text)
{
    // Here the empty text stays an empty field, whereas EncodeBuiltin turns it into one encrypted
    // block of zeros.
    return text.empty() ? std::string() : Encode(KeyOf(key), text);
}

bool DecodeUnderKey(const std::string& key, const std::string& field, std::string& text)
{
    // Cleared first because Decode leaves its output untouched on failure; callers thus never see
    // an old value.
    text.clear();
    return field.empty() || Decode(KeyOf(key), field, text);
}

// The result is 32 hex digits of salt, "$" and 64 hex digits of hash. A fresh salt each time means
// two hashes of one password differ, so compare through CheckPassword and not by equality.
std::string HashPassword(const std::string& password)
{
    const std::string salt = RandomHex(16);
    return salt + "$" + Pbkdf2(password, salt);
}

bool CheckPassword(const std::string& stored, const std::string& password)
{
    // Hex digits never contain "$", so the first one is the separator. An empty stored value,
    // meaning no password yet, has none and refuses every password.
    const std::size_t sep = stored.find('$');
    if (sep == std::string::npos)
        return false;
    const std::string expected = Pbkdf2(password, stored.substr(0, sep));
    const std::string have = stored.substr(sep + 1);
    // The sizes are compared first because CRYPTO_memcmp reads the same length from both sides.
    return have.size() == expected.size() && CRYPTO_memcmp(have.data(), expected.data(), have.size()) == 0;
}

std::string RandomHex(std::size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return ToHex(buf.data(), bytes);
}

std::string RandomDigits(std::size_t count)
{
    std::string out;
    while (out.size() < count) {
        unsigned char b = 0;
        if (RAND_bytes(&b, 1) != 1)
            throw std::runtime_error("RAND_bytes failed");
        // Bytes 250 to 255 are drawn again: 250 values give each digit exactly 25 chances, while
        // all 256 would favour 0 to 5.
        if (b < 250)
            out.push_back(static_cast<char>('0' + b % 10));
    }
    return out;
}

std::string ServiceTime(long seconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // gmtime_r fills the local struct, so concurrent calls share no buffer. Zero seconds gives
    // "1970-01-01 00:00:00".
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

}  // namespace peers
