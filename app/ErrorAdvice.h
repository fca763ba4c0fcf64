#pragma once
// What the user is told in Russian above the exact text of an error: one
// sentence saying what happened and what to try. Every kind of failure that
// has such a sentence is a row of one table in ErrorAdvice.cpp; a feature
// that brings failures of its own adds its rows there.

#include <exception>
#include <string>

namespace quillet {

// The sentence in UTF-8, or empty when the failure has none. A failure that
// carries another (std::nested_exception) and has no sentence of its own is
// judged by the one it carries.
std::string ErrorAdvice(const std::exception& error);

// Whether messages are wanted in Russian: the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty begins with "ru" (the order POSIX gives
// for the language of messages). Null stands for a variable that is not set.
bool RussianMessagesWanted(const char* lcAll, const char* lcMessages, const char* lang);
// The same, for the process's own environment.
bool RussianMessagesWanted();

}  // namespace quillet
