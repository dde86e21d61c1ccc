/*
 * Draws every icon in code with QPainter. Each small painter function draws one picture, and
 * Render turns it into a multi-size icon. StatusIcon and CommandIcon map enum values to these
 * painters, some wrapped in lambdas to pass a colour or to combine pictures. ApplicationIcon puts
 * a white note on a rounded blue square. Nothing is cached, so every call repaints all seven
 * sizes.
 */
#include "Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace zelvo {
namespace {

// Every picture is drawn on a 16-unit square and rendered at the sizes Qt may ask for.
using Painter = std::function<void(QPainter&)>;

// Gives each size its own pixmap so Qt can pick the closest one. The scale px/16 maps the drawing
// square onto it: at 32 pixels the factor is 2.0, so a 1.8-unit pen strokes 3.6 pixels.
QIcon Render(const Painter& paint) {
  QIcon icon;
  for (int px : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / 16.0, px / 16.0);
    paint(p);
    // The painter has to finish on the pixmap before the pixmap is handed to the icon.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

const QColor kBlue(0x2a, 0x6f, 0xdb);
const QColor kGreen(0x2e, 0x9e, 0x3e);
const QColor kRed(0xd6, 0x2d, 0x2d);
const QColor kGrey(0x55, 0x5b, 0x66);
const QColor kAmber(0xe8, 0xa3, 0x17);

// Widths are in drawing units, not pixels. Round caps and joins keep line ends soft at every
// scale.
QPen Stroke(const QColor& c, double w = 1.8) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A grey pole, then a wavy pennant closed into one path, filled blue and outlined a shade darker.
void Flag(QPainter& p) {
  p.setPen(Stroke(kGrey, 1.4));
  p.drawLine(QPointF(3.5, 2), QPointF(3.5, 14.5));
  QPainterPath f;
  f.moveTo(4, 2.5);
  f.cubicTo(7, 1, 9, 4.5, 13, 3);
  f.lineTo(13, 9);
  f.cubicTo(9, 10.5, 7, 7, 4, 8.5);
  f.closeSubpath();
  p.setPen(Stroke(kBlue.darker(130), 0.8));
  p.setBrush(kBlue);
  p.drawPath(f);
}

// Two 130-degree arcs on opposite sides of one circle, each ending in a filled triangular head.
// QPainter arc angles are in sixteenths of a degree, hence 30 * 16 for 30 degrees.
void Arrows(QPainter& p) {
  p.setPen(Stroke(kBlue, 2));
  p.setBrush(Qt::NoBrush);
  const QRectF r(3, 3, 10, 10);
  p.drawArc(r, 30 * 16, 130 * 16);
  p.drawArc(r, 210 * 16, 130 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawPolygon(QPolygonF({QPointF(12.8, 1.6), QPointF(13.6, 6.6), QPointF(9, 5.4)}));
  p.drawPolygon(QPolygonF({QPointF(3.2, 14.4), QPointF(2.4, 9.4), QPointF(7, 10.6)}));
}

void Check(QPainter& p) {
  p.setPen(Stroke(kGreen, 2.6));
  p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
}

void Cross(QPainter& p, const QColor& c = kRed, double w = 2.6) {
  p.setPen(Stroke(c, w));
  p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
  p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

// A white cross drawn over a filled red disc; the pen is off while the disc is filled so it has no
// outline.
void Failed(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kRed);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setPen(Stroke(Qt::white, 2));
  p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
  p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
}

// A yellow triangle with an exclamation mark.
void Warning(QPainter& p) {
  p.setPen(Stroke(kAmber.darker(140), 0.8));
  p.setBrush(kAmber);
  p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(15, 14.5), QPointF(1, 14.5)}));
  p.setPen(Stroke(Qt::black, 1.8));
  p.drawLine(QPointF(8, 5.5), QPointF(8, 10));
  p.drawPoint(QPointF(8, 12.5));
}

void Plus(QPainter& p, const QColor& c = kGreen) {
  p.setPen(Stroke(c, 2.6));
  p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
  p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
}

void Minus(QPainter& p) {
  p.setPen(Stroke(kRed, 2.6));
  p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
}

// Moves the origin to the centre so each of the eight teeth is drawn at the same spot, turning 45
// degrees between them. Eight turns total 360 degrees, and the final translate(-8, -8) restores
// the origin for anything drawn afterwards.
void Gear(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kGrey);
  p.translate(8, 8);
  for (int i = 0; i < 8; ++i) {
    p.drawRoundedRect(QRectF(-1.3, -7, 2.6, 4), 0.6, 0.6);
    p.rotate(45);
  }
  p.drawEllipse(QPointF(0, 0), 4.6, 4.6);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(0, 0), 1.9, 1.9);
  p.translate(-8, -8);
}

// Stems and beam are stroked first, then the two heads are filled with no pen, so the colour comes
// from the argument alone.
void Note(QPainter& p, const QColor& c) {
  p.setPen(Stroke(c, 1.6));
  p.drawLine(QPointF(6, 11.5), QPointF(6, 2.5));
  p.drawLine(QPointF(6, 2.5), QPointF(12.5, 1.5));
  p.drawLine(QPointF(12.5, 1.5), QPointF(12.5, 10));
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QPointF(4.3, 12), 2.3, 1.8);
  p.drawEllipse(QPointF(10.8, 10.5), 2.3, 1.8);
}

// A single filled path: a shaft from the left edge widening into a head that points right.
void Convert(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  QPainterPath a;
  a.moveTo(1.5, 5.5);
  a.lineTo(8.5, 5.5);
  a.lineTo(8.5, 2);
  a.lineTo(14.5, 8);
  a.lineTo(8.5, 14);
  a.lineTo(8.5, 10.5);
  a.lineTo(1.5, 10.5);
  a.closeSubpath();
  p.drawPath(a);
}

void Square(QPainter& p, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.2, 1.2);
}

void Triangle(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawPolygon(QPolygonF({QPointF(4.5, 2.5), QPointF(13, 8), QPointF(4.5, 13.5)}));
}

void Bars(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(4, 3, 3, 10), 0.8, 0.8);
  p.drawRoundedRect(QRectF(9, 3, 3, 10), 0.8, 0.8);
}

void Folder(QPainter& p) {
  p.setPen(Stroke(kAmber.darker(140), 0.8));
  p.setBrush(kAmber);
  QPainterPath f;
  f.moveTo(1.5, 4);
  f.lineTo(6, 4);
  f.lineTo(7.5, 5.5);
  f.lineTo(14.5, 5.5);
  f.lineTo(14.5, 13);
  f.lineTo(1.5, 13);
  f.closeSubpath();
  p.drawPath(f);
}

void Page(QPainter& p) {
  p.setPen(Stroke(kGrey, 1));
  p.setBrush(Qt::white);
  QPainterPath d;
  d.moveTo(3.5, 1.5);
  d.lineTo(10, 1.5);
  d.lineTo(12.5, 4);
  d.lineTo(12.5, 14.5);
  d.lineTo(3.5, 14.5);
  d.closeSubpath();
  p.drawPath(d);
  p.drawLine(QPointF(5.5, 7), QPointF(10.5, 7));
  p.drawLine(QPointF(5.5, 9.5), QPointF(10.5, 9.5));
  p.drawLine(QPointF(5.5, 12), QPointF(9, 12));
}

// Reuses the page picture and adds an arrow pointing out past its upper right corner.
void Open(QPainter& p) {
  Page(p);
  p.setPen(Stroke(kBlue, 1.8));
  p.drawLine(QPointF(8, 8), QPointF(14, 2));
  p.drawPolyline(QPolygonF({QPointF(10, 2), QPointF(14, 2), QPointF(14, 6)}));
}

void Speaker(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kGrey);
  p.drawPolygon(QPolygonF({QPointF(1.5, 6), QPointF(4.5, 6), QPointF(8.5, 2.5), QPointF(8.5, 13.5),
                           QPointF(4.5, 10), QPointF(1.5, 10)}));
  p.setPen(Stroke(kGrey, 1.3));
  p.setBrush(Qt::NoBrush);
  // Arcs from -60 to +60 degrees open to the right of the cone; the second, larger box gives a
  // wider outer wave.
  p.drawArc(QRectF(7, 5, 5, 6), -60 * 16, 120 * 16);
  p.drawArc(QRectF(6.5, 2.5, 8.5, 11), -60 * 16, 120 * 16);
}

void Info(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(8, 4.8), 1.2, 1.2);
  p.drawRoundedRect(QRectF(7, 6.8, 2, 5.5), 0.6, 0.6);
}

void Globe(QPainter& p) {
  p.setPen(Stroke(kBlue, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(2, 2, 12, 12));
  p.drawEllipse(QRectF(5.5, 2, 5, 12));
  p.drawLine(QPointF(2, 8), QPointF(14, 8));
}

}  // namespace

// Takes a plain int so image indexes can be passed straight in. Any index outside 0..4 gives a
// null icon.
QIcon StatusIcon(int index) {
  switch (index) {
    case siWaiting: return Render(Flag);
    case siConverting: return Render(Arrows);
    case siFinished: return Render(Check);
    case siFailed: return Render(Failed);
    case siWarning: return Render(Warning);
    default: return {};
  }
}

QIcon CommandIcon(TCommandIcon icon) {
  switch (icon) {
    case TCommandIcon::Add: return Render([](QPainter& p) { Plus(p); });
    case TCommandIcon::Remove: return Render(Minus);
    case TCommandIcon::Tools: return Render(Gear);
    case TCommandIcon::Convert: return Render(Convert);
    case TCommandIcon::Stop: return Render([](QPainter& p) { Square(p, kRed); });
    case TCommandIcon::Clear: return Render([](QPainter& p) { Cross(p, kGrey, 2.2); });
    case TCommandIcon::Play: return Render(Triangle);
    case TCommandIcon::Pause: return Render(Bars);
    case TCommandIcon::StopPlay: return Render([](QPainter& p) { Square(p, kGrey); });
    case TCommandIcon::Folder: return Render(Folder);
    case TCommandIcon::Properties: return Render(Page);
    case TCommandIcon::OpenInSystem: return Render(Open);
    case TCommandIcon::Speaker: return Render(Speaker);
    case TCommandIcon::Listen: return Render([](QPainter& p) { Note(p, kBlue); });
    case TCommandIcon::DeleteFromDisk: return Render([](QPainter& p) { Cross(p); });
    case TCommandIcon::AddFolder:
      // Scaling to 0.6 and then translating by 10 scaled units shifts the plus by 6 units. Its
      // span of 2.5..13.5 therefore lands at 7.5..14.1, a small white plus over the lower right of
      // the folder.
      return Render([](QPainter& p) {
        Folder(p);
        p.scale(0.6, 0.6);
        p.translate(10, 10);
        Plus(p, Qt::white);
      });
    case TCommandIcon::About: return Render(Info);
    case TCommandIcon::Web: return Render(Globe);
  }
  // Every enumerator returns inside the switch; this is reached only for a value outside the
  // enumeration.
  return {};
}

QIcon ApplicationIcon() {
  // The note is drawn at 85 % size and offset by 1.2 units, so its square spans 1.2 to 14.8 and
  // sits inside the rounded background.
  return Render([](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.5, 3.5);
    p.translate(1.2, 1.2);
    p.scale(0.85, 0.85);
    Note(p, Qt::white);
  });
}

}  // namespace zelvo
