"""Renders the source map images in resources/maps/ from GSHHG shorelines."""
