/*
 * Builds the fixed-size main window: a tool bar of five icon buttons over a sunken panel. The
 * panel holds the database list, a group box with the selected database's read-only parameters,
 * and a status panel with a gauge. MakeToolBarImages paints the tool-bar images in code and keeps
 * them in ImageListDB, in the same order as the buttons; the folder image is reused, scaled down,
 * for the browse button. Widgets are placed by coordinates, except on the tool bar, whose box
 * layout must exist before MakeToolButton adds buttons to it.
 */
#include "forms/fmMain.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "forms/FormUtil.h"
#include "platform/vcl/Colors.h"

namespace forms {
namespace {

using vcl::ToQ;

// A database: a cylinder.
void DrawDatabase(QPainter& p) {
  // Draws with the caller's pen. The top ellipse is drawn after the body, so it covers the
  // rectangle's upper edge and forms the cylinder's lid.
  p.setBrush(QColor(200, 210, 230));
  p.drawRect(4, 6, 13, 14);
  p.drawEllipse(4, 3, 13, 6);
}

// The tool-bar images: activate, create, remove, import, service.
QVector<QImage> MakeToolBarImages() {
  QVector<QImage> images;
  // Each image starts transparent so only the drawn shape shows on the button; index i is the
  // button order used by setupUi.
  for (int i = 0; i < 5; ++i) {
    QImage img(24, 24, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 1.5);
    p.setPen(pen);
    switch (i) {
      case 0: {  // a database with a green check
        DrawDatabase(p);
        p.setPen(QPen(QColor(0, 140, 0), 3));
        p.drawPolyline(QPolygon({QPoint(11, 15), QPoint(15, 20), QPoint(22, 9)}));
        break;
      }
      case 1: {  // a database with a plus
        DrawDatabase(p);
        p.setPen(QPen(QColor(0, 90, 200), 3));
        p.drawLine(18, 11, 18, 21);
        p.drawLine(13, 16, 23, 16);
        break;
      }
      case 2: {  // a red cross
        p.setPen(QPen(QColor(200, 0, 0), 3.5));
        p.drawLine(5, 5, 19, 19);
        p.drawLine(19, 5, 5, 19);
        break;
      }
      case 3: {  // a folder with an arrow
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(3, 8, 18, 12);
        p.drawRect(3, 5, 8, 3);
        p.setPen(QPen(QColor(0, 90, 200), 2.5));
        p.drawLine(12, 2, 12, 14);
        p.drawPolyline(QPolygon({QPoint(8, 10), QPoint(12, 14), QPoint(16, 10)}));
        break;
      }
      default: {  // a gear
        p.setBrush(QColor(160, 160, 170));
        QPainterPath gear;
        gear.addEllipse(QPointF(12, 12), 8, 8);
        p.drawPath(gear);
        // Eight teeth, each a 4 by 4 square from 11 to 7 pixels above the centre, turned a further
        // 45 degrees about 12, 12 each time. save and restore undo the turn between teeth.
        for (int k = 0; k < 8; ++k) {
          p.save();
          p.translate(12, 12);
          p.rotate(45.0 * k);
          p.drawRect(-2, -11, 4, 4);
          p.restore();
        }
        // The white hub is drawn last, over the ring.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
      }
    }
    images.push_back(img);
  }
  return images;
}

// Appends the button to the bar's layout, so the bar must already have one when this is called.
QToolButton* MakeToolButton(vcl::TToolBar* bar, const char* name, const char* caption, const QImage& image) {
  auto* b = Make<QToolButton>(bar, name);
  b->setText(ToQ(Cp(caption)));
  b->setIcon(QIcon(QPixmap::fromImage(image)));
  b->setIconSize(QSize(24, 24));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // 118 pixels each would not fit five buttons into the 532-pixel window with
  // the stand-in font; the buttons take the width of their image and caption.
  b->setFixedHeight(28);
  // The condensed face of the stand-in font lets the five captions fit.
  QFont font = FormFont(8, true);
  font.setStretch(QFont::SemiCondensed);
  b->setFont(font);
  b->setAutoRaise(true);
  bar->layout()->addWidget(b);
  return b;
}

// A light grey background marks fields the user cannot edit.
void MakeReadOnlyLook(QWidget* w) { vcl::SetBackgroundColor(w, vcl::RGB(244, 244, 244)); }

}  // namespace

void TfmMainForm::setupUi(QWidget* form) {
  form->setObjectName(QStringLiteral("fmMain"));
  form->setWindowTitle(ToQ(Cp("Менеджер баз данных Zemtar")));
  MakeFixedDialogFrame(form, 532, 395);
  form->setFont(FormFont(8));
  vcl::SetBackgroundColor(form, vcl::RGB(228, 228, 224));

  ImageListDB = MakeToolBarImages();

  DBToolBar = Make<vcl::TToolBar>(form, "DBToolBar");
  DBToolBar->setGeometry(0, 0, 532, 30);
  DBToolBar->setFont(FormFont(8, true));
  // Created before the first MakeToolButton call, which adds each button to this layout.
  auto* bar = new QHBoxLayout(DBToolBar);  // owned by the tool bar
  bar->setContentsMargins(0, 1, 0, 1);
  bar->setSpacing(2);
  btnActivate = MakeToolButton(DBToolBar, "btnActivate", "Активировать", ImageListDB[0]);
  btnCreateDB = MakeToolButton(DBToolBar, "btnCreateDB", "Создать", ImageListDB[1]);
  btnCreateDB->setCheckable(true);  // drawn pressed while a new database is being entered
  btnDeleteDB = MakeToolButton(DBToolBar, "btnDeleteDB", "Удалить", ImageListDB[2]);
  btnImportDB = MakeToolButton(DBToolBar, "btnImportDB", "Импорт...", ImageListDB[3]);
  btnService = MakeToolButton(DBToolBar, "btnService", "Служба...", ImageListDB[4]);
  // The stretch keeps the five buttons packed at the left.
  bar->addStretch();

  DBPanel = Make<QFrame>(form, "DBPanel");
  // The 30-pixel tool bar and this 365-pixel panel stack to exactly the window's fixed 395-pixel
  // height.
  DBPanel->setGeometry(0, 30, 532, 365);
  DBPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  DBPanel->setFont(FormFont(8, true));

  Label3 = MakeLabel(DBPanel, "Label3", "Базы данных:", 10, 12);

  lbDBNames = Make<vcl::TListBox>(DBPanel, "lbDBNames");
  lbDBNames->setGeometry(10, 31, 152, 232);
  lbDBNames->SetItemHeight(18);
  lbDBNames->setFont(FormFont(10));
  vcl::SetBackgroundColor(lbDBNames, vcl::clWhite);

  gbDBParams = Make<QGroupBox>(DBPanel, "gbDBParams");
  gbDBParams->setTitle(ToQ(Cp("Параметры выбранной базы данных")));
  gbDBParams->setGeometry(168, 12, 355, 251);

  lblDBName = MakeLabel(gbDBParams, "lblDBName", "Название:", 12, 28);
  edDBName = Make<QLineEdit>(gbDBParams, "edDBName");
  edDBName->setGeometry(12, 46, 330, 22);
  edDBName->setReadOnly(true);
  edDBName->setFont(FormFont(9));
  MakeReadOnlyLook(edDBName);

  lblPathToDB = MakeLabel(gbDBParams, "lblPathToDB", "Папка для файлов:", 12, 80);
  edDBFolder = Make<QLineEdit>(gbDBParams, "edDBFolder");
  edDBFolder->setGeometry(12, 98, 246, 22);
  edDBFolder->setReadOnly(true);
  MakeReadOnlyLook(edDBFolder);
  btnDBFolder = Make<QToolButton>(gbDBParams, "btnDBFolder");
  btnDBFolder->setText(ToQ(Cp("Обзор...")));
  btnDBFolder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The browse button reuses the folder image, index 3, scaled from 24 to 16 pixels, and starts
  // disabled.
  btnDBFolder->setIcon(QIcon(QPixmap::fromImage(ImageListDB[3].scaled(16, 16))));
  btnDBFolder->setGeometry(262, 97, 80, 24);
  btnDBFolder->setEnabled(false);

  lblReservSpace = MakeLabel(gbDBParams, "lblReservSpace", "Выделение места на диске:", 12, 138);
  edReservSpace = Make<vcl::TCSpinEdit>(gbDBParams, "edReservSpace");
  edReservSpace->setGeometry(190, 134, 110, 22);
  // The range runs from 128 to 2147483647, the largest 32-bit int, in steps of 32, starting at
  // 1024 in the unit of the "Мб" label. The box is read-only, like the edits above.
  edReservSpace->SetMinValue(128);
  edReservSpace->SetMaxValue(2147483647);
  edReservSpace->SetIncrement(32);
  edReservSpace->SetValue(1024);
  edReservSpace->SetReadOnly(true);
  MakeReadOnlyLook(edReservSpace);
  lblReservSpaceUnit = MakeLabel(gbDBParams, "lblReservSpaceUnit", "Мб", 306, 138);

  btnCreateDBApply = Make<QPushButton>(gbDBParams, "btnCreateDBApply");
  btnCreateDBApply->setText(QStringLiteral("OK"));
  btnCreateDBApply->setGeometry(166, 210, 85, 27);
  btnCreateDBApply->hide();
  btnCreateDBCancel = Make<QPushButton>(gbDBParams, "btnCreateDBCancel");
  btnCreateDBCancel->setText(ToQ(Cp("Отмена")));
  btnCreateDBCancel->setGeometry(257, 210, 85, 27);
  btnCreateDBCancel->hide();

  DBStatusPanel = Make<QFrame>(DBPanel, "DBStatusPanel");
  DBStatusPanel->setGeometry(11, 280, 512, 70);
  DBStatusPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lblDBStatus = MakeLabel(DBStatusPanel, "lblDBStatus", "Статус:", 11, 12);
  lblDBStatus->setFixedWidth(492);
  pbDBSpace = Make<vcl::TCGauge>(DBStatusPanel, "pbDBSpace");
  pbDBSpace->setGeometry(11, 37, 492, 17);
  // The maximum equals the gauge's 492-pixel width, so one unit of value is one pixel of bar.
  pbDBSpace->SetMaxValue(492);
  pbDBSpace->SetForeColor(vcl::clNavy);
  // The two labels sit below the panel's lower edge and are clipped from view.
  lblDBSpaceAvailable = MakeLabel(DBStatusPanel, "lblDBSpaceAvailable", "Доступное место:", 11, 70);
  lblDBRecCount = MakeLabel(DBStatusPanel, "lblDBRecCount", "Количество записей:", 11, 94);

  // Named and given a 1000-millisecond interval, but not started here.
  KolvarTimer = new QTimer(form);  // owned by the form
  KolvarTimer->setObjectName(QStringLiteral("KolvarTimer"));
  KolvarTimer->setInterval(1000);
}

}  // namespace forms
