#pragma once
// The password in the desktop's keyring (the Secret Service, through
// QtKeychain) instead of in clear in Quillet.ini, where the desktop has one.
// A keyring object's calls together wait at most its limit (kLimit unless
// given), with the window's input held back meanwhile; the window makes one
// object for the start and one for each close, so neither is held up by the
// keyring for longer. Each call is made by a helper process (see
// KeyringProcess.h), ended when the limit runs out, since the keyring
// libraries can wait inside a call beyond any limit of ours. A keyring that
// does not answer in time counts as none. Without a helper, or built without
// QtKeychain, there is never a keyring.

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace quillet {

class TPasswordKeyring {
 public:
  static constexpr std::chrono::milliseconds kLimit{5000};

  enum class Outcome { done, notFound, unavailable };
  struct Found {
    Outcome outcome;
    QString password;  // when done
  };

  // What answers the calls: the desktop's keyring, or a stand-in. limit is
  // the time left to the keyring object; the answer is due within it.
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual Found Read(const QString& service, const QString& key, std::chrono::milliseconds limit) = 0;
    virtual Outcome Write(const QString& service, const QString& key, const QString& password,
                          std::chrono::milliseconds limit) = 0;
  };
  // The program (and its arguments) that makes the calls to the desktop's
  // keyring for every keyring object made from now on; empty for none.
  static void UseHelper(QString program, QStringList arguments);
  // The backend of every keyring object made from now on; null for the desktop's.
  static void UseBackend(std::shared_ptr<Backend> backend);

  // service and key name the keyring's entry; the limit starts now.
  explicit TPasswordKeyring(QString service = QStringLiteral("Quillet"),
                            QString key = QStringLiteral("SMTP password"),
                            std::chrono::milliseconds limit = kLimit);

  Found Read() const;
  // done, or unavailable: the caller then keeps the password itself.
  Outcome Write(const QString& password) const;

 private:
  QString service_;
  QString key_;
  std::chrono::steady_clock::time_point deadline_;
  std::shared_ptr<Backend> backend_;
};

}  // namespace quillet
