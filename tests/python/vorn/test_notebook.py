import vorn


def test_notebook_display(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, **quick)
    text = repr(fit)
    assert text.startswith("<vorn.Fit: 8 nodes, 13 edges") and "\n" not in text
    page = fit._repr_html_()
    assert page.count("<table") == 2 and page.startswith("<p>&lt;vorn.Fit: 8 nodes")
    summary, diagnostics = page.split("<table")[1:]
    assert all(f"<th>{key}</th>" in summary for key in fit.summary)
    assert f"<td>{fit.summary['num_samples']}</td>" in summary
    assert all(
        f"<th>{name}</th>" in diagnostics for name in ("rhat", "ess", "description_length", "num_groups")
    )
    assert f"{fit.diagnostics.loc['description_length', 'rhat']:.3f}" in diagnostics
