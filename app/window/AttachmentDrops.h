#pragma once
// Files dropped anywhere on the window are attached: this filter takes a
// drag that carries only local files from every control that would take a
// drop (the editor would otherwise insert the files' addresses as text) and
// from the panel. A drag of text goes on to the control as before.

#include <QObject>
#include <QStringList>

class QWidget;

namespace quillet {

class TAttachmentDrops : public QObject {
  Q_OBJECT

 public:
  // Watches root and every control under it that takes drops.
  explicit TAttachmentDrops(QWidget* root);

 signals:
  void FilesDropped(const QStringList& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quillet
