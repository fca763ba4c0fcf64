/*
 * Encodes and decodes newline-ended messages: a request is the verb, the limit in milliseconds,
 * then Base64 service, key and, for a write, password; a reply is an outcome word, followed by the
 * Base64 password only for done. Decoding refuses anything not of exactly that shape.
 */
#include "app/window/KeyringMessages.h"

#include <QList>

namespace quillet {

namespace {

QByteArray Field(const QString& text) { return text.toUtf8().toBase64() + '\n'; }

std::optional<QString> TextOf(const QByteArray& field) {
  // AbortOnBase64DecodingErrors makes a malformed field fail instead of decoding partly, so a
  // garbled line gives nothing rather than a wrong text.
  auto decoded = QByteArray::fromBase64Encoding(field, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return QString::fromUtf8(*decoded);
}

// The lines of a text that ends with a newline; nothing when it does not.
std::optional<QList<QByteArray>> Lines(const QByteArray& text) {
  if (!text.endsWith('\n')) return std::nullopt;
  QList<QByteArray> lines = text.split('\n');
  // split leaves an empty piece after the final newline; dropping it makes "read\n5\n" give two
  // lines, not three.
  lines.removeLast();
  return lines;
}

}  // namespace

QByteArray EncodeKeyringRequest(const KeyringRequest& request) {
  QByteArray text = request.write ? "write\n" : "read\n";
  text += QByteArray::number(static_cast<qlonglong>(request.limit.count())) + '\n';
  text += Field(request.service) + Field(request.key);
  if (request.write) text += Field(request.password);
  return text;
}

std::optional<KeyringRequest> DecodeKeyringRequest(const QByteArray& text) {
  const auto lines = Lines(text);
  if (!lines || lines->size() < 4) return std::nullopt;
  KeyringRequest request;
  request.write = lines->at(0) == "write";
  if (!request.write && lines->at(0) != "read") return std::nullopt;
  // The count must match exactly, four lines for a read and five for a write, so an extra line
  // makes the request invalid.
  if (lines->size() != (request.write ? 5 : 4)) return std::nullopt;
  bool number = false;
  request.limit = std::chrono::milliseconds(lines->at(1).toLongLong(&number));
  const auto service = TextOf(lines->at(2));
  const auto key = TextOf(lines->at(3));
  // A read gets an empty but present password, so the check below lets it through.
  const auto password = request.write ? TextOf(lines->at(4)) : QString();
  if (!number || !service || !key || !password) return std::nullopt;
  request.service = *service;
  request.key = *key;
  request.password = *password;
  return request;
}

QByteArray EncodeKeyringReply(const TPasswordKeyring::Found& found) {
  switch (found.outcome) {
    case TPasswordKeyring::Outcome::done:
      return "done\n" + Field(found.password);
    case TPasswordKeyring::Outcome::notFound:
      return "notFound\n";
    case TPasswordKeyring::Outcome::unavailable:
      break;
  }
  // unavailable falls out of the switch to this shared return, which also answers any value
  // outside the enum.
  return "unavailable\n";
}

TPasswordKeyring::Found DecodeKeyringReply(const QByteArray& text) {
  using Outcome = TPasswordKeyring::Outcome;
  const auto lines = Lines(text);
  if (lines && lines->size() == 1 && lines->at(0) == "notFound") return {Outcome::notFound, {}};
  if (lines && lines->size() == 2 && lines->at(0) == "done") {
    if (const auto password = TextOf(lines->at(1))) return {Outcome::done, *password};
  }
  return {Outcome::unavailable, {}};
}

}  // namespace quillet
