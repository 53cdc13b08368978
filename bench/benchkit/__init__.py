"""Pieces of the side-by-side benchmark run by bench/compare.py."""
