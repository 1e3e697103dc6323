#pragma once

#include <QWidget>

// The service window of the database server's service.
class TfmService : public QWidget {
  Q_OBJECT
 public:
  explicit TfmService(QWidget* owner = nullptr);
  ~TfmService() override;
};

extern TfmService* fmService;
