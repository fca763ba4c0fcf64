/*
 * Makes the PKCE code verifier, its S256 challenge and the state value: random bytes from OpenSSL
 * are turned into Base64 with the URL-safe alphabet and no padding, and the challenge is that same
 * encoding of the verifier's SHA-256 digest.
 */
#include "app/oauth/OAuthPkce.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>

#include "coders/Encoder.h"
#include "platform/Errors.h"

namespace quillet {
namespace {

std::string RandomUrlText(std::size_t byteCount) {
  std::string bytes(byteCount, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(byteCount)) !=
      1) {
    // Never a weaker fallback: a guessable verifier or state defeats the sign-in's checks.
    throw EQlException("The system's random number generator failed.");
  }
  return Base64UrlNoPadding(bytes);
}

}  // namespace

// Drops the trailing '=' and maps '+' to '-' and '/' to '_'. For example, 32 bytes give 44 Base64
// characters with one '=', so 43 characters are left, and 16 bytes give 24 characters with two
// '=', so 22 are left.
std::string Base64UrlNoPadding(std::string_view bytes) {
  std::string text = EncodeText<TQlEncoderMIME>(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::string NewPkceVerifier() { return RandomUrlText(32); }

std::string PkceChallenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return Base64UrlNoPadding(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string NewOAuthState() { return RandomUrlText(16); }

}  // namespace quillet
