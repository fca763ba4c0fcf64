#pragma once
// The desktop's keyring as the window asks it: each call made by the keyring
// helper (see KeyringHelper.h) in a process of its own, which is ended when
// the call's limit runs out, so the window never waits longer than that
// whatever the bus or the keyring daemon does. A helper that was ended, did
// not start or said anything but a reply counts as no keyring.

#include <QString>
#include <QStringList>

#include "app/window/PasswordKeyring.h"

namespace quillet {

class TKeyringProcess : public TPasswordKeyring::Backend {
 public:
  // program and arguments start the helper.
  TKeyringProcess(QString program, QStringList arguments);

  TPasswordKeyring::Found Read(const QString& service, const QString& key, std::chrono::milliseconds limit) override;
  TPasswordKeyring::Outcome Write(const QString& service, const QString& key, const QString& password,
                                  std::chrono::milliseconds limit) override;

 private:
  TPasswordKeyring::Found Ask(const QByteArray& request, std::chrono::milliseconds limit) const;

  QString program_;
  QStringList arguments_;
};

}  // namespace quillet
