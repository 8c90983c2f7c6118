#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <deque>
#include <utility>

namespace rr {

class TDdeServer;

// The automation server on the session bus: object /DDEServer, interface
// dde.DDEServer. Execute runs one request and replies when it has finished;
// requests that arrive meanwhile wait their turn, while property reads and
// Request are answered at once.
class TDBusServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "dde.DDEServer")
  Q_PROPERTY(QString DDEStatus READ DDEStatus)
  Q_PROPERTY(QString DDEResult READ DDEResult)

 public:
  static constexpr const char* kObjectPath = "/DDEServer";
  static constexpr const char* kInterface = "dde.DDEServer";

  TDBusServer(TDdeServer& server, QObject* parent = nullptr);
  ~TDBusServer() override;

  // Claims `serviceName` on the session bus and exports the object. False,
  // with the reason in `error`, when there is no bus or the name is taken.
  bool Start(const QString& serviceName, QString& error);

  QString DDEStatus() const;
  QString DDEResult() const;

 public slots:
  void Execute(const QString& request, const QDBusMessage& message);
  QString Request(const QString& item) const;

 private:
  void RunNext();
  void AnnounceChange(const std::string& item, const std::string& value);

  TDdeServer& server_;
  QDBusConnection connection_;
  QString serviceName_;
  std::deque<std::pair<QString, QDBusMessage>> queue_;
  bool running_ = false;
};

}  // namespace rr
