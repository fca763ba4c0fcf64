// The reader of a server's OAuth refusal challenge, which arrives from the
// network: any challenge, Base64 or not, is read without fault, a member is
// read back as written, and the error text keeps what the server wrote on its
// one line, in valid UTF-8 whatever the server sent.

#include <cstddef>
#include <cstdint>
#include <string>

#include "coders/Base64Decoder.h"
#include "coders/Encoder.h"
#include "platform/CodePage.h"
#include "smtp/OAuthSasl.h"
#include "support/FuzzSupport.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string encoded = EncodeText<TQlEncoderMIME>(bytes);
  const std::optional<std::string> decoded = DecodeBase64(encoded);
  FUZZ_CHECK(decoded && *decoded == bytes, encoded);

  ReadOAuthRefusal(bytes);
  const OAuthRefusal refusal = ReadOAuthRefusal(encoded);
  const std::string text = OAuthRefusalText(refusal, {"5.7.8 refused"});
  FUZZ_CHECK(text.find("\r\n") == text.size() - 17, text);
  FUZZ_CHECK(IsValidUtf8(text), text);

  // A plain string member comes back as it was written.
  std::string plain;
  for (const char c : bytes) {
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) plain += c;
  }
  const OAuthRefusal member =
      ReadOAuthRefusal(EncodeText<TQlEncoderMIME>("{\"status\":\"" + plain + "\"}"));
  FUZZ_CHECK(member.status == plain, plain);
  return 0;
}
