#!/usr/bin/env python3
"""Draws the driver backup tool's pictures with the software manager's
drawing kit (standard library only).

    scripts/draw_driverbackup_images.py [resources folder]

The default folder is driverbackup/resources: category icons, the backed-up
mark and the tree's loading animation go to img/, the one-key button's icon
and the rows' small loading animation to resources/images/.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_softmanager_images import (  # noqa: E402
    Canvas, WHITE, circle, hexcolor, loading_gif, polygon, polyline, rect, ring, rounded, segment,
    union, vgradient)


def tile(top, bottom):
    """A 32 x 32 rounded tile with a vertical gradient; the glyph goes on it."""
    c = Canvas(32, 32)
    c.fill(rounded(1, 1, 31, 31, 6), vgradient(top, bottom, 1, 31))
    return c


def category_icons(img):
    # One tile per device class, each its own colour, a white glyph on it.
    c = tile('#6fb3d9', '#2f7fb0')  # system: a chip
    c.fill(rounded(10, 10, 22, 22, 1.5), WHITE)
    for i in range(3):
        p = 12.5 + i * 3.5
        for shape in (rect(p - 0.8, 6.5, p + 0.8, 10), rect(p - 0.8, 22, p + 0.8, 25.5),
                      rect(6.5, p - 0.8, 10, p + 0.8), rect(22, p - 0.8, 25.5, p + 0.8)):
            c.fill(shape, WHITE)
    c.save_png(os.path.join(img, 'system.png'))

    c = tile('#8cc764', '#4c9a2a')  # display: a screen on a stand
    c.fill(rounded(6, 7, 26, 21, 1.5), WHITE)
    c.fill(rect(8, 9, 24, 19), hexcolor('#5ea83a'))
    c.fill(rect(14.5, 21, 17.5, 24), WHITE)
    c.fill(rounded(10, 24, 22, 26, 1), WHITE)
    c.save_png(os.path.join(img, 'display.png'))

    c = tile('#f2a65a', '#d9711c')  # media: a speaker with sound waves
    c.fill(polygon([(7, 13), (11, 13), (16, 8), (16, 24), (11, 19), (7, 19)]), WHITE)
    c.fill(ring(16, 16, 6.5, 5, 300, 60), WHITE)
    c.fill(ring(16, 16, 10, 8.5, 300, 60), WHITE)
    c.save_png(os.path.join(img, 'media.png'))

    c = tile('#9aa7b3', '#5d6b78')  # hdc: a disk drive
    c.fill(rounded(6, 9, 26, 23, 2.5), WHITE)
    c.fill(rect(8, 18, 24, 19), hexcolor('#7b8895'))
    c.fill(circle(21.5, 20.5, 1.2), hexcolor('#7bc043'))
    c.save_png(os.path.join(img, 'hdc.png'))

    c = tile('#5fc4c7', '#1e8e93')  # net: three linked nodes
    c.fill(union(segment(16, 9, 9, 22, 1.8), segment(16, 9, 23, 22, 1.8), segment(9, 22, 23, 22, 1.8)), WHITE)
    for x, y in ((16, 9), (9, 22), (23, 22)):
        c.fill(circle(x, y, 3.4), WHITE)
    c.save_png(os.path.join(img, 'net.png'))

    c = tile('#4f8ee0', '#1f5cb3')  # bluetooth: the rune
    c.fill(polyline([(10, 11), (21, 20), (16, 25), (16, 7), (21, 12), (10, 21)], 2.2), WHITE)
    c.save_png(os.path.join(img, 'bluetooth.png'))

    c = tile('#b58ad6', '#7b4ca6')  # hidclass: a mouse
    c.fill(rounded(10, 6, 22, 26, 6), WHITE)
    c.fill(rect(15.4, 6, 16.6, 14), hexcolor('#8e5fb8'))
    c.fill(rect(10, 13.4, 22, 14.6), hexcolor('#8e5fb8'))
    c.save_png(os.path.join(img, 'hidclass.png'))

    c = tile('#e3787a', '#b8383b')  # usb: the trident
    c.fill(segment(16, 7, 16, 24, 2), WHITE)
    c.fill(polygon([(16, 4.5), (19.5, 9), (12.5, 9)]), WHITE)
    c.fill(polyline([(16, 20), (10, 16), (10, 13)], 1.8), WHITE)
    c.fill(polyline([(16, 18), (22, 14), (22, 11.5)], 1.8), WHITE)
    c.fill(circle(10, 12, 1.8), WHITE)
    c.fill(rect(20.5, 9.5, 23.5, 12.5), WHITE)
    c.fill(circle(16, 25, 2.6), WHITE)
    c.save_png(os.path.join(img, 'usb.png'))

    c = tile('#b8c2cb', '#7f8c97')  # other: three dots
    for x in (10, 16, 22):
        c.fill(circle(x, 16, 2.4), WHITE)
    c.save_png(os.path.join(img, 'other.png'))


def marks(img, images):
    c = Canvas(15, 15)  # backed up: a green tick in a disc
    c.fill(circle(7.5, 7.5, 7.2), hexcolor('#3fb34f'))
    c.fill(polyline([(4, 7.8), (6.5, 10.3), (11, 5)], 1.9), WHITE)
    c.save_png(os.path.join(img, 'backup_ok.png'))

    c = Canvas(16, 16)  # one-key backup: a shield with an arrow down
    shield = polygon([(8, 1), (14.5, 3.5), (14, 9), (8, 15), (2, 9), (1.5, 3.5)])
    c.fill(shield, vgradient('#4fb0de', '#1f7fb0', 1, 15))
    c.fill(polygon([(6.8, 4), (9.2, 4), (9.2, 8), (11.2, 8), (8, 11.5), (4.8, 8), (6.8, 8)]), WHITE)
    c.save_png(os.path.join(images, 'button_backup.png'))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    res = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'driverbackup/resources')
    img = os.path.join(res, 'img')
    images = os.path.join(res, 'resources/images')
    os.makedirs(img, exist_ok=True)
    os.makedirs(images, exist_ok=True)
    category_icons(img)
    marks(img, images)
    loading_gif(img)
    loading_gif(images, 12, 'loading_12.gif')


if __name__ == '__main__':
    main()
