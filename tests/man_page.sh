#!/usr/bin/env bash
# The manual page renders without warnings (skipped where man is missing).
set -u
page=$1
command -v man >/dev/null 2>&1 || { echo "man not installed: skipped"; exit 77; }
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then echo "$warnings"; exit 1; fi
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' || { echo "page does not render"; exit 1; }
echo "ok"
