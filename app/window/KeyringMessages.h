#pragma once
// What the window and its keyring helper process say to each other over the
// helper's standard input and output: one request, one reply, each field on
// a line of its own, texts in Base64 so any character (a newline too) passes.
// The password goes through the pipe, never the command line, which every
// user of the machine can read.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

#include "app/window/PasswordKeyring.h"

namespace quillet {

struct KeyringRequest {
  bool write = false;  // else read
  std::chrono::milliseconds limit{0};
  QString service;
  QString key;
  QString password;  // when writing
};

QByteArray EncodeKeyringRequest(const KeyringRequest& request);
// Nothing when the text is not a whole request.
std::optional<KeyringRequest> DecodeKeyringRequest(const QByteArray& text);

QByteArray EncodeKeyringReply(const TPasswordKeyring::Found& found);
// Anything but a whole reply (a helper that was killed, crashed or said
// something else) counts as no keyring.
TPasswordKeyring::Found DecodeKeyringReply(const QByteArray& text);

}  // namespace quillet
