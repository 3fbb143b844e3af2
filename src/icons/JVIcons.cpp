// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons/JVIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// The colour the drawings are made in; it is replaced by the palette's.
const QByteArray kInk = QByteArrayLiteral("#2e3436");

// An icon engine that keeps one SVG as bytes and recolours it on demand: colour picks the ink from
// the current palette, inked puts it into the text, and QSvgRenderer draws the result. Painting
// directly renders afresh, while pixmaps are cached by size and ink. Since the palette is read on
// each request, a theme change shows without rebuilding the icon.
class SymbolicIconEngine : public QIconEngine
{
public:
    explicit SymbolicIconEngine(QByteArray svg)
        : m_svg(std::move(svg))
    {}

    // The copy shares the drawing but starts with an empty pixmap cache.
    QIconEngine *clone() const override { return new SymbolicIconEngine(m_svg); }
    QString key() const override { return QStringLiteral("JVSymbolicIcon"); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QSvgRenderer renderer(inked(colour(mode)));
        renderer.render(painter, rect);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const QColor ink = colour(mode);
        // A 16x16 request at scale 2 is drawn on 32x32 pixels.
        const QSize pixels = size * scale;
        // The ink is part of the key, not the mode: modes with the same colour share an entry, and
        // a changed palette misses the old ones.
        const QString cacheKey = QStringLiteral("%1x%2 %3")
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(ink.name(QColor::HexArgb));
        auto it = m_pixmaps.constFind(cacheKey);
        if (it != m_pixmaps.constEnd())
            return *it;
        QPixmap pixmap(pixels);
        // A new pixmap's content is undefined until filled, and the drawing doesn't cover all of
        // it.
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is changed, stored and returned.
            QPainter painter(&pixmap);
            QSvgRenderer renderer(inked(ink));
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        }
        // Set after drawing, so that the painter above worked in device pixels.
        pixmap.setDevicePixelRatio(scale);
        // Bounds the cache by emptying it whole: it holds at most 65 pixmaps.
        if (m_pixmaps.size() > 64)
            m_pixmaps.clear();
        m_pixmaps.insert(cacheKey, pixmap);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    bool isNull() override { return m_svg.isEmpty(); }

private:
    static QColor colour(QIcon::Mode mode)
    {
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::HighlightedText);
        default:
            return palette.color(QPalette::WindowText);
        }
    }

    // Works by plain text replacement, so only ink spelled exactly as kInk is recoloured; other
    // colours in a drawing stay.
    QByteArray inked(const QColor &ink) const
    {
        QByteArray svg = m_svg;
        svg.replace(kInk, ink.name(QColor::HexRgb).toLatin1());
        // The "#rrggbb" form drops the alpha, so a translucent ink becomes an opacity on the svg
        // element: alpha 128 gives "0.50".
        if (ink.alpha() < 255) {
            svg.replace(QByteArrayLiteral("<svg "),
                        QByteArrayLiteral("<svg opacity=\"") +
                            QByteArray::number(ink.alphaF(), 'f', 2) + "\" ");
        }
        return svg;
    }

    QByteArray m_svg;
    QHash<QString, QPixmap> m_pixmaps;
};

} // namespace

namespace JVIcons {

QStringList names()
{
    return {QStringLiteral("general"),
            QStringLiteral("shortcuts"),
            QStringLiteral("about"),
            QStringLiteral("templates")};
}

QIcon symbolic(const QString &name)
{
    QFile file(QStringLiteral(":/symbolic/%1.svg").arg(name));
    // An unknown name gives a null icon.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolicIconEngine(file.readAll()));
}

} // namespace JVIcons
