/*
 * Records the files that could not be read: the path set counts a repeated path once, while every
 * error message is kept in the order Add was called.
 */
#include "app/stored/UnreadFiles.h"

namespace quillet {

void TUnreadFiles::Add(const std::string& path, const std::string& message) {
  paths_.insert(path);
  messages_.push_back(message);
}

std::string TUnreadFiles::Notice() const {
  std::string text =
      "Не удалось прочитать сохранённые файлы; программа не будет их перезаписывать:";
  for (const std::string& message : messages_) text += "\r\n" + message;
  return text;
}

}  // namespace quillet
