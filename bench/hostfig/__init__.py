"""Pieces of bench/host_figures.py: callgrind counts, statistics, the report."""
