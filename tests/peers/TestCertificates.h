// A certificate authority and a server certificate for 127.0.0.1, ::1 and
// localhost, made with OpenSSL for one test run (or kept in a folder by the
// standalone fake service).
#pragma once

#include <string>

namespace peers {

struct TestPki
{
    std::string caCertPem;
    std::string serverCertPem;
    std::string serverKeyPem;
};

// A fresh authority and a server certificate signed by it, valid from an hour
// ago for ten years. Throws std::runtime_error when OpenSSL fails.
TestPki MakeTestPki(const std::string& authorityName = "Vellkeeper test authority");

// Reads ca.pem, server.pem and server-key.pem from the folder, making and
// writing them (0600) first when any is missing.
TestPki LoadOrMakeTestPki(const std::string& folder);

// Writes text to a file created with mode 0600; throws on failure.
void WritePrivateFile(const std::string& path, const std::string& text);

}  // namespace peers
