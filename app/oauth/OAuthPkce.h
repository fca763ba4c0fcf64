#pragma once
// Proof Key for Code Exchange (RFC 7636) with the S256 method, and the
// unguessable state value of an authorization request (RFC 6749 section 10.12).
// Both are drawn from OpenSSL's cryptographically secure generator.

#include <string>
#include <string_view>

namespace quillet {

// Base64 with the URL- and file-safe alphabet, without padding (RFC 4648
// section 5), as RFC 7636 appendix A asks.
std::string Base64UrlNoPadding(std::string_view bytes);

// A fresh code verifier: 43 characters of the unreserved set, carrying 256
// bits from the secure generator.
std::string NewPkceVerifier();

// BASE64URL(SHA-256(ASCII(verifier))).
std::string PkceChallenge(std::string_view verifier);

// A fresh state value for one authorization request: 128 random bits.
std::string NewOAuthState();

}  // namespace quillet
