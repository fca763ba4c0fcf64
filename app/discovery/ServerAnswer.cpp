/*
 * Turns an answer's source and security into the short phrases shown to the user; guess, and any
 * value the switch does not name, falls through to "guessed".
 */
#include "app/discovery/ServerAnswer.h"

namespace quillet {

std::string SourceText(const ServerAnswer& answer) {
  switch (answer.source) {
    case AnswerSource::providerTable: return "from the provider table";
    case AnswerSource::dnsSrv: return "from DNS (RFC 6186)";
    case AnswerSource::autoconfig: return "from autoconfig at " + answer.sourceUrl;
    case AnswerSource::mx: return "from MX";
    case AnswerSource::guess: break;
  }
  return "guessed";
}

std::string SecurityText(const ServerAnswer& answer) {
  return answer.implicitTls ? "implicit TLS" : "STARTTLS";
}

}  // namespace quillet
