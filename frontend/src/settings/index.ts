// Other features use nothing of the settings; the views reach its pages through pages.ts.
