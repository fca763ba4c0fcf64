#pragma once
// The password in the desktop's keyring (the Secret Service, through
// QtKeychain) instead of in clear in Quillet.ini, where the desktop has one.
// Every call waits for the keyring at most kLimit, with the window's input
// held back meanwhile; a keyring that does not answer in time counts as none.
// Built without QtKeychain, there is never a keyring.

#include <QString>
#include <chrono>

namespace quillet {

class TPasswordKeyring {
 public:
  static constexpr std::chrono::milliseconds kLimit{5000};

  enum class Outcome { done, notFound, unavailable };
  struct Found {
    Outcome outcome;
    QString password;  // when done
  };

  // service and key name the keyring's entry.
  explicit TPasswordKeyring(QString service = QStringLiteral("Quillet"),
                            QString key = QStringLiteral("SMTP password"));

  Found Read() const;
  // done, or unavailable: the caller then keeps the password itself.
  Outcome Write(const QString& password) const;

 private:
  QString service_;
  QString key_;
};

}  // namespace quillet
