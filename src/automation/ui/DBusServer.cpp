/*
 * Publishes a TDdeServer on the session bus and serialises the requests it gets. The constructor
 * routes the server's OnChange into PropertiesChanged signals; Start attaches to the bus, exports
 * the object, then claims the name. Execute defers each caller's reply and queues the request;
 * RunNext drains the queue one request at a time. Because a running command processes events, a
 * new Execute can arrive in the middle; running_ makes it only enqueue, and the outer loop takes
 * it up next.
 */
#include "automation/ui/DBusServer.h"

#include <QDBusConnectionInterface>
#include <QTimer>
#include <QVariantMap>
#include <exception>
#include <optional>
#include <string>

#include "automation/DdeServer.h"
#include "common/Errors.h"
#include "common/ui/Bytes.h"

namespace rr {

TDBusServer::TDBusServer(TDdeServer& server, QObject* parent)
    : QObject(parent), server_(server), connection_(QStringLiteral("none")) {
  setObjectName(QStringLiteral("DDEServer"));
  server_.OnChange = [this](const std::string& item, const std::string& value) {
    AnnounceChange(item, value);
  };
}

TDBusServer::~TDBusServer() {
  // Cleared first so the server never calls back into this destroyed object.
  server_.OnChange = nullptr;
  if (connection_.isConnected()) {
    connection_.unregisterObject(QString::fromLatin1(kObjectPath));
    if (!serviceName_.isEmpty()) connection_.unregisterService(serviceName_);
  }
}

bool TDBusServer::Start(const QString& serviceName, QString& error) {
  connection_ = QDBusConnection::sessionBus();
  if (!connection_.isConnected()) {
    error = QStringLiteral("no session bus (") + connection_.lastError().message() +
            QLatin1Char(')');
    return false;
  }
  // ExportAllSlots publishes Execute and Request, ExportAllProperties the two item properties; Qt
  // hands Execute the calling message and keeps it out of the method's bus signature.
  if (!connection_.registerObject(QString::fromLatin1(kObjectPath), this,
                                  QDBusConnection::ExportAllSlots |
                                      QDBusConnection::ExportAllProperties)) {
    error = QStringLiteral("the object path is in use");
    return false;
  }
  if (!connection_.registerService(serviceName)) {
    error = QStringLiteral("the name ") + serviceName + QStringLiteral(" is taken (") +
            connection_.lastError().message() + QLatin1Char(')');
    // The object is withdrawn again so a failed Start leaves nothing exported.
    connection_.unregisterObject(QString::fromLatin1(kObjectPath));
    return false;
  }
  serviceName_ = serviceName;
  return true;
}

QString TDBusServer::DDEStatus() const { return FromBytes(server_.Status()); }

QString TDBusServer::DDEResult() const { return FromBytes(server_.Result()); }

QString TDBusServer::Request(const QString& item) const {
  return FromBytes(server_.Request(ToBytes(item)));
}

void TDBusServer::Execute(const QString& request, const QDBusMessage& message) {
  // The reply goes out when the command has finished, which may take a
  // minute; the bus and the windows stay served meanwhile.
  message.setDelayedReply(true);
  queue_.emplace_back(request, message);
  // A call arriving while a command runs only joins the queue.
  if (!running_) RunNext();
}

void TDBusServer::RunNext() {
  while (!queue_.empty()) {
    // Moved out before the pop, since pop_front destroys the element.
    auto [request, message] = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    // A command never takes the server down with it; its status says what
    // it got to. The caller gets its answer first, then the user sees the
    // error, as for any other handler.
    std::optional<std::string> error;
    try {
      server_.Execute(ToBytes(request));
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = std::string();
    }
    running_ = false;
    // Every request gets a reply, also after an error.
    connection_.send(message.createReply());
    if (error) {
      // A zero-delay timer reports the error on a later turn of the event loop, after the reply
      // has gone; an empty text marks an exception that was not a std::exception.
      QTimer::singleShot(0, this, [text = *error] {
        if (text.empty()) {
          ReportHandlerError();
        } else {
          ReportHandlerError(EError(text));
        }
      });
    }
  }
}

void TDBusServer::AnnounceChange(const std::string& item, const std::string& value) {
  if (!connection_.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                   QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  QVariantMap changed;
  changed.insert(QString::fromStdString(item), FromBytes(value));
  // The standard PropertiesChanged arguments: the interface name, the changed values and an empty
  // list of invalidated ones.
  signal << QString::fromLatin1(kInterface) << changed << QStringList();
  connection_.send(signal);
}

}  // namespace rr
