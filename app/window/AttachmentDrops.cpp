/*
 * Claims drags that carry only local files: on enter and move it accepts them as a copy, and on
 * drop it emits FilesDropped with the paths, consuming the event; any other drag passes on to the
 * watched control. The constructor installs the filter on the root and on each child that already
 * accepts drops.
 */
#include "app/window/AttachmentDrops.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace quillet {
namespace {

// The local files a drag carries; empty when it carries anything else too.
QStringList LocalFiles(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    // One non-local URL rejects the whole drag, so a mixed drag reaches the control untouched.
    if (!url.isLocalFile()) return {};
    paths << url.toLocalFile();
  }
  return paths;
}

}  // namespace

TAttachmentDrops::TAttachmentDrops(QWidget* root) : QObject(root) {
  root->setAcceptDrops(true);
  root->installEventFilter(this);
  for (QWidget* control : root->findChildren<QWidget*>()) {
    if (control->acceptDrops()) control->installEventFilter(this);
  }
}

bool TAttachmentDrops::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (LocalFiles(drag->mimeData()).isEmpty()) break;
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = LocalFiles(drop->mimeData());
      if (paths.isEmpty()) break;
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      emit FilesDropped(paths);
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quillet
